/*
 * Compares two text files and prints their differences in the unified format, with added and
 * removed lines in colour. execute checks both operands, reads both files into lists of lines, and
 * replaces each distinct line by a number so the alignment works on integers. The opcodes that
 * come back hold index ranges into those lists, and the printing loop uses them to fetch the text
 * again. Nothing is printed when no hunks come back.
 */
#include "terminal/commands/diff.h"

#include "common/file_ops.h"
#include "common/named_file.h"
#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/line_alignment.h"
#include "terminal/commands/text_support.h"

#include <QFile>
#include <QHash>

#include <vector>

using namespace diff_command;
using namespace text_support;
using line_alignment::Opcode;

namespace {

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... FILE1 FILE2"), DESCRIPTION, {
        QStringLiteral("  --version     output version information and exit"),
        QStringLiteral("  --help        display this help and exit"),
    });
}

// The lines of a file, each with "\n" when a line end (of any kind) closed
// it, so a missing final line end makes that line differ.
std::optional<QString> read_lines(const QString& path, const QString& operand, QStringList& lines)
{
    if (is_unreadable_special(path))
        return operand + QStringLiteral(": ") + NOT_A_REGULAR_FILE;
    QFile file;
    if (const std::optional<QString> reason = fsops::open_named(file, path, QIODevice::ReadOnly))
        return operand + QStringLiteral(": ") + *reason;
    text::LineReader reader(file);
    QString line;
    text::LineEnd end = text::LineEnd::None;
    while (reader.read_line(line, &end)) {
        // Line ends of every kind become the same "\n", so files that differ just in the kind of
        // line end compare as equal.
        if (end != text::LineEnd::None)
            line += QLatin1Char('\n');
        lines.append(line);
    }
    // read_line returns false at the end of the file and on an error alike, so this check tells
    // them apart. The lines read before an error stay in `lines`, and the caller drops them.
    if (reader.failed())
        return operand + QStringLiteral(": ") + reader.error_string();
    return std::nullopt;
}

// "start,count" of a hunk in one file, 1-based; the count left out when it
// is 1; an empty range names the line before it.
QString unified_range(qsizetype begin, qsizetype end)
{
    // Indexes 0 to 3 give "1,3" and 4 to 5 give "5". The empty range 3 to 3 gives "3,0", and an
    // empty range at the start of the file gives "0,0".
    qsizetype first = begin + 1;
    const qsizetype length = end - begin;
    if (length == 1)
        return QString::number(first);
    if (length == 0)
        --first;
    return QString::number(first) + QLatin1Char(',') + QString::number(length);
}

// Used for display alone, after the comparison. When two last lines differ just in their line end,
// the same text is therefore shown once as removed and once as added.
QString without_line_end(const QString& line)
{
    return line.endsWith(QLatin1Char('\n')) ? line.chopped(1) : line;
}

// Green marks added lines and red removed ones. The +++ and --- exceptions leave the two file
// headers uncoloured.
void print_diff_line(CommandSession& session, const QString& line)
{
    if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QLatin1String("+++")))
        session.print_line(QStringLiteral("\x1b[32m") + line + QStringLiteral("\x1b[0m"));
    else if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QLatin1String("---")))
        session.print_line(QStringLiteral("\x1b[31m") + line + QStringLiteral("\x1b[0m"));
    else
        session.print_line(line);
}

} // namespace

DiffCommand::DiffCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void DiffCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    QStringList files;
    for (const QString& word : args) {
        // Every word with a leading dash is dropped, a lone "-" included, so it does not stand for
        // standard input here.
        if (!word.startsWith(QLatin1Char('-')))
            files.append(word);
    }
    if (files.size() != 2) {
        // value(0) gives an empty text when there are no operands, where at(0) would be out of
        // range. Three or more operands get this message too, naming the first.
        session.print_line(COMMAND_NAME + QStringLiteral(": missing operand after '") + files.value(0)
                           + QLatin1Char('\''));
        return;
    }
    const QString file1_path = command_support::operand_path(session, files.at(0));
    const QString file2_path = command_support::operand_path(session, files.at(1));
    // Both files are checked before either is read, and the first missing one is reported under
    // the name the user typed.
    for (int i = 0; i < 2; ++i) {
        const QString& path = i == 0 ? file1_path : file2_path;
        if (path_kind(path) == PathKind::Missing) {
            session.print_line(COMMAND_NAME + QStringLiteral(": ") + files.at(i) + QStringLiteral(": ")
                               + fsops::missing_reason(path));
            return;
        }
    }

    QStringList f1_lines;
    QStringList f2_lines;
    std::optional<QString> fault = read_lines(file1_path, files.at(0), f1_lines);
    // The second file is read just when the first one succeeded, so a single fault is reported.
    if (!fault)
        fault = read_lines(file2_path, files.at(1), f2_lines);
    if (fault) {
        session.print_line(COMMAND_NAME + QStringLiteral(": error: ") + *fault);
        return;
    }

    // Lines are compared as whole texts, line end included.
    QHash<QString, int> ids;
    // Equal lines get equal numbers, which works across the files because both calls share `ids`.
    // Lines x, y, x become 0, 1, 0, and a second file with y, z then becomes 1, 2. The result has
    // one number per line in the same order, so opcode indexes also fit the lists of lines.
    auto to_ids = [&](const QStringList& lines) {
        std::vector<int> result;
        result.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            auto it = ids.constFind(line);
            if (it == ids.constEnd())
                it = ids.insert(line, int(ids.size()));
            result.push_back(it.value());
        }
        return result;
    };
    const std::vector<int> a = to_ids(f1_lines);
    const std::vector<int> b = to_ids(f2_lines);
    const QList<QList<Opcode>> hunks = line_alignment::grouped(line_alignment::opcodes(a, b), 3);
    if (hunks.isEmpty())
        return;

    print_diff_line(session, QStringLiteral("--- ") + files.at(0));
    print_diff_line(session, QStringLiteral("+++ ") + files.at(1));
    for (const QList<Opcode>& hunk : hunks) {
        // The header spans from the start of the hunk's first opcode to the end of its last, so
        // the opcodes must be in order and a hunk must not be empty.
        session.print_line(QStringLiteral("@@ -") + unified_range(hunk.first().a_begin, hunk.last().a_end)
                           + QStringLiteral(" +") + unified_range(hunk.first().b_begin, hunk.last().b_end)
                           + QStringLiteral(" @@"));
        for (const Opcode& code : hunk) {
            if (code.tag == Opcode::Tag::Equal) {
                // Equal lines have the same text in both files, so printing them from the first is
                // enough.
                for (qsizetype i = code.a_begin; i < code.a_end; ++i)
                    print_diff_line(session, QLatin1Char(' ') + without_line_end(f1_lines.at(i)));
                continue;
            }
            // Removed lines come before added ones. A pure insertion has an empty range in the
            // first file and a pure deletion one in the second, so the matching loop does not run
            // and no separate cases are needed.
            for (qsizetype i = code.a_begin; i < code.a_end; ++i)
                print_diff_line(session, QLatin1Char('-') + without_line_end(f1_lines.at(i)));
            for (qsizetype j = code.b_begin; j < code.b_end; ++j)
                print_diff_line(session, QLatin1Char('+') + without_line_end(f2_lines.at(j)));
        }
    }
}
