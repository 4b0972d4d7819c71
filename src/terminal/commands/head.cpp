#include "terminal/commands/head.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

using namespace head_command;
using namespace text_support;

namespace {

QString help_text()
{
    return QStringLiteral("Usage: ") + COMMAND_NAME + QStringLiteral(" [OPTION]... [FILE]...\n") + DESCRIPTION
        + QStringLiteral("\n\nOptions:\n"
                         "  -n, --lines=[-]NUM  print the first NUM lines instead of the first 10\n"
                         "  --version           output version information and exit\n"
                         "  --help              display this help and exit");
}

void print_piped(CommandSession& session, const QString& piped, qint64 num_lines)
{
    const QStringList lines = text::split_lines(piped);
    qsizetype count = 0;
    if (num_lines >= 0)
        count = num_lines >= lines.size() ? lines.size() : qsizetype(num_lines);
    else if (-(num_lines + 1) < lines.size() - 1)  // all but the last |num_lines|
        count = lines.size() + qsizetype(num_lines);
    for (qsizetype i = 0; i < count; ++i)
        session.print_line(lines.at(i));
}

} // namespace

HeadCommand::HeadCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void HeadCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    // A count too large for 64 bits saturates: it still means "every line".
    qint64 num_lines = 10;
    QStringList files;
    auto read_count = [&](const QString& text) {
        const std::optional<WholeNumber> number = parse_whole_number(text);
        if (!number) {
            session.print_line(QStringLiteral("head: invalid number of lines: '") + text + QLatin1Char('\''));
            return false;
        }
        num_lines = number->value;
        return true;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (word == QLatin1String("-n") || word == QLatin1String("--lines")) {
            if (i + 1 >= args.size()) {
                session.print_line(QStringLiteral("head: option requires an argument -- '") + word + QLatin1Char('\''));
                return;
            }
            if (!read_count(args.at(++i)))
                return;
        } else if (word.startsWith(QLatin1String("-n"))) {
            if (!read_count(word.mid(2)))
                return;
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            session.print_line(QStringLiteral("head: unknown option -- '") + word + QLatin1Char('\''));
            return;
        } else {
            files.append(word);
        }
    }

    if (files.isEmpty()) {
        if (const std::optional<QString> piped = piped_text(session))
            print_piped(session, *piped, num_lines);
        else
            session.print_line(QStringLiteral("head: missing file operand"));
        return;
    }

    const bool multiple_files = files.size() > 1;
    for (qsizetype position = 0; position < files.size(); ++position) {
        const QString& operand = files.at(position);
        const QString path = session.resolve_path(operand);
        if (path_kind(path) == PathKind::Missing) {
            session.print_line(QStringLiteral("head: cannot open '") + operand
                               + QStringLiteral("' for reading: No such file or directory"));
            continue;
        }
        if (multiple_files) {
            if (position > 0)
                session.print_line(QString());
            session.print_line(QStringLiteral("==> ") + operand + QStringLiteral(" <=="));
        }
        const QString error_prefix = QStringLiteral("head: error reading '") + operand + QStringLiteral("': ");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            session.print_line(error_prefix + file_error_text(file));
            continue;
        }
        text::LineReader reader(file, 1 << 14);
        QString line;
        for (qint64 n = 0; n < num_lines && reader.read_line(line); ++n)
            session.print_line(line);
        if (reader.failed())
            session.print_line(error_prefix + reader.error_string());
    }
}
