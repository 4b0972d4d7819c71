/*
 * Sorts its arguments into flags and operands, then prints one line for each operand and one for
 * piped input. The version and help answers come before the sorting. An exception thrown during
 * the work is turned into one printed error line, so it does not leave execute through that block.
 */
#include "terminal/commands/command_template.h"

#include "platform/text_error.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"

#include <QSet>

#include <exception>

using namespace command_template;

TemplateCommand::TemplateCommand()
    : Command(QString::fromLatin1(COMMAND_NAME),
              command_support::versioned_description(QString::fromLatin1(DESCRIPTION), QString::fromLatin1(VERSION)))
{
}

void TemplateCommand::execute(CommandSession& session, const QStringList& args)
{
    const QString command = QString::fromLatin1(COMMAND_NAME);
    const QString help = QStringLiteral("Usage: ") + command + QStringLiteral(" [OPTION]... [ARG]...\n")
        + QString::fromLatin1(DESCRIPTION)
        + QStringLiteral("\n\nOptions:\n  --version     output version information and exit\n"
                         "  --help        display this help and exit");
    if (command_support::answer_version_or_help(session, args, command, QString::fromLatin1(VERSION), help))
        return;

    // "--name" is one flag; "-abc" is the three flags a, b and c; "-" alone
    // is an operand (by custom, standard input).
    QSet<QString> flags;
    // Operands keep the order and the duplicates of the command line, while the set of flags holds
    // each flag once: "-aa x x" gives one flag and two operands.
    QStringList operands;
    for (const QString& arg : args) {
        if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            if (arg.startsWith(QLatin1String("--"))) {
                flags.insert(arg);
            } else {
                // mid(1) drops the dash, and each letter is stored without it. Long flags keep
                // their dashes, so "--a" and "-a" stay distinct entries.
                for (const QChar letter : arg.mid(1))
                    flags.insert(QString(letter));
            }
        } else {
            operands.append(arg);
        }
    }

    // Empty piped input counts as none, so an empty pipe without operands ends in the missing
    // operand message.
    std::optional<QString> piped = session.stdin_data();
    if (piped && piped->isEmpty())
        piped.reset();

    try {
        if (operands.isEmpty() && !piped) {
            session.print_output(command + QStringLiteral(": missing operand"));
            return;
        }
        for (const QString& operand : operands)
            session.print_output(QStringLiteral("Processing arg: ") + operand);
        if (piped)
            session.print_output(QStringLiteral("Processing stdin data ") + *piped + QStringLiteral("..."));
    } catch (const std::exception& error) {
        session.print_output(command + QStringLiteral(": error: ") + TextError::message_of(error));
    }
}
