/*
 * Gathers text from a pipe, a file or both, and shows it in a modal dialog. Piped text is taken
 * first and the file's text is added after it. Each problem with the file prints one line and
 * returns before the dialog is built, so piped text is not shown either in that case.
 */
#include "terminal/commands/less.h"

#include "common/file_ops.h"
#include "common/named_file.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"
#include "terminal/editor/edited_file.h"
#include "terminal/editor/less_dialog.h"
#include "terminal/terminal_prompter.h"

#include <QFile>

using namespace less_command;
using namespace text_support;

namespace {

QString help_text()
{
    return QStringLiteral("Usage: ") + COMMAND_NAME + QStringLiteral(" [FILE]...\n") + DESCRIPTION
        + QStringLiteral("\n\nOptions:\n"
                         "  --version    output version information and exit\n"
                         "  --help       display this help and exit");
}

} // namespace

LessCommand::LessCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void LessCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    QString content;
    QString title;
    // The title is set even when the pipe delivered an empty text; the content alone decides later
    // whether there is anything to show.
    if (const std::optional<QString> piped = piped_text(session)) {
        content = *piped;
        title = QStringLiteral("stdin");
    }

    // The first word that is no option; the rest are ignored.
    QString filename;
    for (const QString& word : args) {
        if (!word.startsWith(QLatin1Char('-'))) {
            filename = word;
            break;
        }
    }

    if (!filename.isEmpty()) {
        const QString path = command_support::operand_path(session, filename);
        // The kind is settled before the file is opened, so that folders and special files are
        // turned away without a read.
        const PathKind kind = path_kind(path);
        if (kind == PathKind::Missing) {
            session.print_line(QStringLiteral("less: ") + filename + QStringLiteral(": ")
                               + fsops::missing_reason(path));
            return;
        }
        if (kind == PathKind::Folder) {
            session.print_line(QStringLiteral("less: ") + filename + QStringLiteral(": Is a directory"));
            return;
        }
        // A pipe or a device would keep the pager waiting for an end that
        // may never come.
        if (kind == PathKind::Special) {
            session.print_line(QStringLiteral("less: ") + filename + QStringLiteral(": ") + NOT_A_REGULAR_FILE);
            return;
        }
        QFile file;
        if (const std::optional<QString> reason = fsops::open_named(file, path, QIODevice::ReadOnly)) {
            session.print_line(QStringLiteral("less: ") + filename + QStringLiteral(": ") + *reason);
            return;
        }
        const QByteArray bytes = file.readAll();
        // readAll() reports no failure itself and returns whatever it got, so the file's error
        // state must be checked before the bytes are used.
        if (file.error() != QFileDevice::NoError) {
            session.print_line(QStringLiteral("less: ") + filename + QStringLiteral(": ") + file_error_text(file));
            return;
        }
        const QString file_content = edited_file::from_bytes(bytes).content;
        // With "one" piped and "two" in the file, the dialog shows "one", a line break, then
        // "two". The title stays "stdin", since the file's name is used only when nothing was
        // piped.
        content = content.isEmpty() ? file_content : content + QLatin1Char('\n') + file_content;
        if (title.isEmpty())
            title = filename;
    } else if (content.isEmpty()) {
        // Reached only without a file operand, when nothing was piped or the piped text is empty.
        // An empty file named as operand still opens the dialog.
        session.print_line(QStringLiteral("less: missing filename"));
        return;
    }

    // The dialog lives on the stack, so exec_dialog must finish with it before execute returns.
    LessDialog dialog(title, content, session.dialog_parent());
    terminal_prompter().exec_dialog(dialog);
}
