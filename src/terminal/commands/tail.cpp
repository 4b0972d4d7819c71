#include "terminal/commands/tail.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

#include <deque>

using namespace tail_command;
using namespace text_support;

namespace {

QString help_text()
{
    return QStringLiteral("Usage: ") + COMMAND_NAME + QStringLiteral(" [OPTION]... [FILE]...\n") + DESCRIPTION
        + QStringLiteral("\n\nOptions:\n"
                         "  -n, --lines=[+]NUM  output the last NUM lines, instead of the last 10\n"
                         "  --version           output version information and exit\n"
                         "  --help              display this help and exit");
}

} // namespace

TailCommand::TailCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void TailCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    WholeNumber num_lines{10, false};
    QStringList files;
    auto read_count = [&](const QString& text) {
        const std::optional<WholeNumber> number = parse_whole_number(text);
        if (!number) {
            session.print_line(QStringLiteral("tail: invalid number of lines: '") + text + QLatin1Char('\''));
            return false;
        }
        num_lines = *number;
        return true;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (word == QLatin1String("-n") || word == QLatin1String("--lines")) {
            if (i + 1 >= args.size()) {
                session.print_line(QStringLiteral("tail: option requires an argument -- '") + word + QLatin1Char('\''));
                return;
            }
            if (!read_count(args.at(++i)))
                return;
        } else if (word.startsWith(QLatin1String("-n"))) {
            if (!read_count(word.mid(2)))
                return;
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            session.print_line(QStringLiteral("tail: unknown option -- '") + word + QLatin1Char('\''));
            return;
        } else {
            files.append(word);
        }
    }

    if (files.isEmpty()) {
        session.print_line(QStringLiteral("tail: missing file operand"));
        return;
    }

    const bool multiple_files = files.size() > 1;
    for (qsizetype position = 0; position < files.size(); ++position) {
        const QString& operand = files.at(position);
        const QString path = session.resolve_path(operand);
        if (path_kind(path) == PathKind::Missing) {
            session.print_line(QStringLiteral("tail: cannot open '") + operand
                               + QStringLiteral("' for reading: No such file or directory"));
            continue;
        }
        if (multiple_files) {
            if (position > 0)
                session.print_line(QString());
            session.print_line(QStringLiteral("==> ") + operand + QStringLiteral(" <=="));
        }
        const QString error_prefix = QStringLiteral("tail: error reading '") + operand + QStringLiteral("': ");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            session.print_line(error_prefix + file_error_text(file));
            continue;
        }
        if (num_lines.overflow) {
            session.print_line(error_prefix + QStringLiteral("number of lines too large"));
            continue;
        }
        if (num_lines.value < 0) {
            session.print_line(error_prefix + QStringLiteral("number of lines must not be negative"));
            continue;
        }

        // Only the last num_lines lines are kept while the file is read.
        std::deque<QString> last_lines;
        text::LineReader reader(file);
        QByteArrayView bytes;
        text::LineEnd end;
        while (reader.read_line_bytes(bytes, end)) {
            if (num_lines.value == 0)
                continue;
            if (qint64(last_lines.size()) == num_lines.value)
                last_lines.pop_front();
            last_lines.push_back(text::decode_utf8(bytes));
        }
        if (reader.failed()) {
            session.print_line(error_prefix + reader.error_string());
            continue;
        }
        for (const QString& line : last_lines)
            session.print_line(line);
    }
}
