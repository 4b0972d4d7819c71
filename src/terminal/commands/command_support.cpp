/*
 * Builds the description, version and help texts that commands share, and answers the two options
 * they have in common. A command calls answer_version_or_help first and stops when it returns
 * true.
 */
#include "terminal/commands/command_support.h"

#include "terminal/command_session.h"

namespace command_support {

QString operand_path(const CommandSession& session, const QString& word)
{
    if (word.isEmpty())
        return QStringLiteral("");
    return session.resolve_path(word);
}

QString versioned_description(const QString& description, const QString& version)
{
    return description + QStringLiteral(" (v") + version + QLatin1Char(')');
}

QString version_line(const QString& name, const QString& version)
{
    return name + QStringLiteral(" (Quillbarrow Terminal) ") + version;
}

QString help_text(const QString& name, const QString& usage, const QString& description, const QStringList& options)
{
    // `usage` follows the name directly, so it must bring its own leading space: "date" and "
    // [OPTION]..." give "Usage: date [OPTION]...".
    return QStringLiteral("Usage: ") + name + usage + QLatin1Char('\n') + description + QStringLiteral("\n\nOptions:\n")
        + options.join(QLatin1Char('\n'));
}

bool answer_version_or_help(CommandSession& session, const QStringList& args, const QString& name,
                            const QString& version, const QString& help_text)
{
    // Tested first, so --version wins when both words are given, whatever their order.
    if (args.contains(QStringLiteral("--version"))) {
        session.print_output(version_line(name, version));
        return true;
    }
    if (args.contains(QStringLiteral("--help"))) {
        session.print_output(help_text);
        return true;
    }
    return false;
}

} // namespace command_support
