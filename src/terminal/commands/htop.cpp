#include "terminal/commands/htop.h"

#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/htop_dialog.h"
#include "terminal/terminal_prompter.h"

#include <QPointer>

namespace {

const QString COMMAND_NAME = QStringLiteral("htop");
const QString DESCRIPTION = QStringLiteral("Interactive process viewer");
const QString VERSION = QStringLiteral("0.1.0");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QString(), DESCRIPTION, {
        QStringLiteral("  --version    output version information and exit"),
        QStringLiteral("  --help       display this help and exit"),
    });
}

} // namespace

HtopCommand::HtopCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void HtopCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    // One dialog per run, gone with its timer once the modal run ends. Held
    // through a guard in case its parent goes first.
    QPointer<HtopDialog> dialog = new HtopDialog(session.dialog_parent());
    terminal_prompter().exec_dialog(*dialog);
    delete dialog.data();
}
