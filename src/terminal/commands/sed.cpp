#include "terminal/commands/sed.h"

#include "common/atomic_write.h"
#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/required_text.h"
#include "terminal/commands/text_pattern.h"
#include "terminal/commands/text_support.h"

#include <QFile>

#include <optional>
#include <variant>

using namespace sed_command;
using namespace text_support;

namespace {

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [script] [input_file]..."), DESCRIPTION, {
        QStringLiteral("  -i[SUFFIX], --in-place[=SUFFIX]"),
        QStringLiteral("                 edit files in place (makes backup if SUFFIX supplied)"),
        QStringLiteral("  -e script, --expression=script"),
        QStringLiteral("                 add the script to the commands to be executed"),
        QStringLiteral("  --version      output version information and exit"),
        QStringLiteral("  --help         display this help and exit"),
    });
}

bool is_ascii_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool is_octal_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('7');
}

bool is_ascii_letter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool is_group_name(QStringView name)
{
    if (name.isEmpty() || !(name.front().isLetter() || name.front() == QLatin1Char('_')))
        return false;
    for (const QChar c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// The replacement text compiled once into literal pieces and group numbers.
class Replacement {
public:
    // Compiles `text` against the groups of `regex`; on a fault returns its
    // description and leaves the replacement unusable.
    std::optional<QString> compile(const QString& text, const TextPattern& regex)
    {
        const int groups = regex.capture_count();
        const QStringList names = regex.capture_names();
        QString literal;
        auto flush = [&] {
            if (!literal.isEmpty())
                m_pieces.emplace_back(std::exchange(literal, QString()));
        };
        auto add_group = [&](int index) -> std::optional<QString> {
            if (index > groups)
                return QStringLiteral("invalid group reference ") + QString::number(index);
            flush();
            m_pieces.emplace_back(index);
            return std::nullopt;
        };

        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text.at(i);
            if (c != QLatin1Char('\\')) {
                literal += c;
                continue;
            }
            if (i + 1 >= n)
                return QStringLiteral("bad escape (end of replacement)");
            const QChar e = text.at(++i);
            if (e == QLatin1Char('g')) {
                if (i + 1 >= n || text.at(i + 1) != QLatin1Char('<'))
                    return QStringLiteral("missing <");
                const qsizetype close = text.indexOf(QLatin1Char('>'), i + 2);
                if (close < 0)
                    return QStringLiteral("missing >, unterminated name");
                const QStringView name = QStringView(text).mid(i + 2, close - i - 2);
                i = close;
                if (name.isEmpty())
                    return QStringLiteral("missing group name");
                bool all_digits = true;
                for (const QChar d : name)
                    all_digits = all_digits && is_ascii_digit(d);
                if (all_digits) {
                    bool ok = false;
                    const int index = name.toInt(&ok);
                    if (!ok || index > groups)
                        return QStringLiteral("invalid group reference ") + name.toString();
                    add_group(index);
                    continue;
                }
                if (!is_group_name(name))
                    return QStringLiteral("bad character in group name '") + name.toString() + QLatin1Char('\'');
                const qsizetype index = names.indexOf(name.toString());
                if (index <= 0)
                    return QStringLiteral("unknown group name '") + name.toString() + QLatin1Char('\'');
                add_group(int(index));
                continue;
            }
            if (e == QLatin1Char('0')) {
                int value = 0;
                for (int k = 0; k < 2 && i + 1 < n && is_octal_digit(text.at(i + 1)); ++k)
                    value = value * 8 + text.at(++i).digitValue();
                literal += QChar(char16_t(value));
                continue;
            }
            if (is_ascii_digit(e)) {
                QString digits(e);
                if (i + 1 < n && is_ascii_digit(text.at(i + 1))) {
                    digits += text.at(++i);
                    if (is_octal_digit(digits.at(0)) && is_octal_digit(digits.at(1)) && i + 1 < n
                        && is_octal_digit(text.at(i + 1))) {
                        digits += text.at(++i);
                        const int value = digits.toInt(nullptr, 8);
                        if (value > 0377)
                            return QStringLiteral("octal escape value \\") + digits
                                + QStringLiteral(" outside of range 0-0o377");
                        literal += QChar(char16_t(value));
                        continue;
                    }
                }
                if (const auto fault = add_group(digits.toInt()))
                    return fault;
                continue;
            }
            switch (e.unicode()) {
            case 'n': literal += QLatin1Char('\n'); continue;
            case 't': literal += QLatin1Char('\t'); continue;
            case 'r': literal += QLatin1Char('\r'); continue;
            case 'f': literal += QLatin1Char('\f'); continue;
            case 'v': literal += QLatin1Char('\v'); continue;
            case 'a': literal += QLatin1Char('\a'); continue;
            case 'b': literal += QLatin1Char('\b'); continue;
            case '\\': literal += QLatin1Char('\\'); continue;
            default: break;
            }
            if (is_ascii_letter(e))
                return QStringLiteral("bad escape \\") + e;
            literal += QLatin1Char('\\');
            literal += e;
        }
        flush();
        return std::nullopt;
    }

    void append_to(QString& out, const MatchWalk& match) const
    {
        for (const Piece& piece : m_pieces) {
            if (const QString* text = std::get_if<QString>(&piece))
                out += *text;
            else
                out += match.captured(std::get<int>(piece));
        }
    }

private:
    using Piece = std::variant<QString, int>;
    std::vector<Piece> m_pieces;
};

// Thrown while an input is processed; the caller words it for files or
// lets it escape for piped text.
struct ProcessingFault {
    QString text;
};

// A line the pattern engine could not decide; its text names the line.
struct LineGaveUp : ProcessingFault {
};

class Substitution {
public:
    Substitution(TextPattern& regex, QString replacement, bool global_replace)
        : m_regex(regex)
        , m_required(required_text(regex.text(), regex.ignores_case()))
        , m_plain_text(!regex.ignores_case() && is_plain_text(regex.text()) ? regex.text() : QString())
        , m_replacement_text(std::move(replacement))
        , m_global(global_replace)
    {
    }

    // Called as the first line of an input is processed: checks the
    // replacement, so an input without lines never reports its faults, and
    // starts the input's line count.
    void check_replacement()
    {
        m_line_number = 0;
        if (!m_compiled) {
            m_fault = m_replacement.compile(m_replacement_text, m_regex);
            m_compiled = true;
            // Every match of plain text is that text, so its replacement is
            // always the same: what the text itself becomes.
            if (!m_fault && !m_plain_text.isEmpty())
                apply(m_plain_text, m_plain_text_replacement);
        }
        if (m_fault)
            throw ProcessingFault{*m_fault};
    }

    // `line` with its first match (every match when global) replaced.
    void apply(QStringView line, QString& out)
    {
        qsizetype done = 0;
        MatchWalk matches(m_regex, line);
        try {
            while (matches.next()) {
                out += line.mid(done, matches.start() - done);
                m_replacement.append_to(out, matches);
                done = matches.end();
                if (!m_global)
                    break;
            }
        } catch (const PatternGaveUp& gave_up) {
            throw LineGaveUp{{QStringLiteral("line ") + QString::number(m_line_number) + QStringLiteral(": ")
                              + gave_up.reason}};
        }
        out += line.mid(done);
    }

    // The text's lines processed and joined with "\n", none after the last.
    QString process_content(QStringView content)
    {
        if (!content.isEmpty())
            check_replacement();
        QString out;
        out.reserve(content.size() + content.size() / 8);
        bool first = true;
        process_lines(content, out, first);
        return out;
    }

    // The lines of `text` processed and added to `out`, a "\n" before each
    // but the very first (`first` tells, across the pieces of one input).
    void process_lines(QStringView text, QString& out, bool& first)
    {
        text::LineWalker lines(text);
        text::LineSpan span;
        RequiredTextSearch required(text, m_required);
        for (; lines.next(span); first = false) {
            if (!first)
                out += QLatin1Char('\n');
            apply_if_possible(text, span, required, out);
        }
    }

    // The lines of `text` processed and added to `out`, each followed by
    // its own line break, so a rewritten file keeps its line ends, final one
    // included.
    void process_keeping_breaks(QStringView text, QString& out)
    {
        text::LineWalker lines(text);
        text::LineSpan span;
        RequiredTextSearch required(text, m_required);
        while (lines.next(span)) {
            apply_if_possible(text, span, required, out);
            out += text.mid(span.start + span.length, span.break_length);
        }
    }

private:
    // Where the text every match needs occurs next in a piece of text, looked
    // up once for all the lines before it.
    class RequiredTextSearch {
    public:
        RequiredTextSearch(QStringView text, QStringView required)
            : m_text(text)
            , m_required(required)
            , m_next(required.isEmpty() ? -1 : text.indexOf(required))
        {
        }
        // False when the text cannot occur within text[start, end).
        bool may_occur(qsizetype start, qsizetype end)
        {
            if (m_required.isEmpty())
                return true;
            if (m_next >= 0 && m_next < start)
                m_next = m_text.indexOf(m_required, start);
            return m_next >= 0 && m_next + m_required.size() <= end;
        }

    private:
        QStringView m_text;
        QStringView m_required;
        // Where it occurs at or after the line asked about last; -1 for
        // nowhere.
        qsizetype m_next;
    };

    // A line without the text every match needs is passed on as it is: the
    // expression could not match it.
    void apply_if_possible(QStringView text, const text::LineSpan& span, RequiredTextSearch& required,
                           QString& out)
    {
        // Counted here, so a fault names the line whichever way it is taken.
        ++m_line_number;
        const QStringView line = text.mid(span.start, span.length);
        if (!required.may_occur(span.start, span.start + span.length))
            out += line;
        else if (!m_plain_text.isEmpty())
            replace_plain_text(line, out);
        else
            apply(line, out);
    }

    // `line` with its first occurrence of the plain-text pattern (every
    // one when global) replaced: the matches the expression would find.
    void replace_plain_text(QStringView line, QString& out) const
    {
        qsizetype done = 0;
        for (qsizetype at = line.indexOf(m_plain_text); at >= 0; at = m_global ? line.indexOf(m_plain_text, done) : -1) {
            out += line.mid(done, at - done);
            out += m_plain_text_replacement;
            done = at + m_plain_text.size();
        }
        out += line.mid(done);
    }

    TextPattern& m_regex;
    // Text every match contains, or empty when none is known.
    QString m_required;
    // The pattern when it is plain text, matched without the expression,
    // and what each occurrence becomes.
    QString m_plain_text;
    QString m_plain_text_replacement;
    QString m_replacement_text;
    bool m_global;
    bool m_compiled = false;
    qint64 m_line_number = 0;
    std::optional<QString> m_fault;
    Replacement m_replacement;
};

// The lines of a file's `bytes` processed and joined with "\n", none after
// the last. The file is decoded a piece at a time, never whole.
QString substitute_lines(Substitution& substitution, const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        substitution.check_replacement();
    QString out;
    // A byte never gives more than one unit; the rest is room for
    // replacements longer than what they replace.
    out.reserve(bytes.size() + bytes.size() / 8);
    text::LinePieces pieces(bytes);
    QStringView piece;
    bool first = true;
    while (pieces.next(piece))
        substitution.process_lines(piece, out, first);
    return out;
}

// Writes the lines of a file's `bytes` processed, each keeping its own line
// break, into `rewrite` a piece at a time: neither text is ever held whole.
std::optional<QString> rewrite_lines(Substitution& substitution, const QByteArray& bytes, FileRewrite& rewrite)
{
    text::LinePieces pieces(bytes);
    QStringView piece;
    QString out;
    while (pieces.next(piece)) {
        out.resize(0);
        substitution.process_keeping_breaks(piece, out);
        if (const auto fault = rewrite.append(out.toUtf8()))
            return fault;
    }
    return std::nullopt;
}

} // namespace

SedCommand::SedCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void SedCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    QStringList clean_args;
    std::optional<QString> script;
    bool in_place = false;
    QString backup_suffix;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (word == QLatin1String("-i")) {
            in_place = true;
        } else if (word.startsWith(QLatin1String("-i"))) {
            in_place = true;
            backup_suffix = word.mid(2);
        } else if (word == QLatin1String("--in-place")) {
            in_place = true;
        } else if (word.startsWith(QLatin1String("--in-place="))) {
            in_place = true;
            backup_suffix = word.mid(word.indexOf(QLatin1Char('=')) + 1);
        } else if (word == QLatin1String("-e")) {
            if (i + 1 < args.size())
                script = args.at(++i);
        } else if (word.startsWith(QLatin1String("-e"))) {
            script = word.mid(2);
        } else if (word.startsWith(QLatin1String("--expression="))) {
            // The long form the help text lists beside -e.
            script = word.mid(word.indexOf(QLatin1Char('=')) + 1);
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            continue;
        } else {
            clean_args.append(word);
        }
    }

    if ((!script || script->isEmpty()) && !clean_args.isEmpty())
        script = clean_args.takeFirst();
    if (!script || script->isEmpty()) {
        session.print_line(QStringLiteral("sed: missing script"));
        return;
    }
    if (!script->startsWith(QLatin1Char('s'))) {
        session.print_line(QStringLiteral("sed: only substitution (s///) is currently supported. Script: ") + *script);
        return;
    }
    if (script->size() < 2) {
        session.print_line(QStringLiteral("sed: invalid script"));
        return;
    }
    const bool astral_delimiter = script->at(1).isHighSurrogate() && script->size() > 2 && script->at(2).isLowSurrogate();
    const QString delimiter = script->mid(1, astral_delimiter ? 2 : 1);
    const QStringList parts = script->split(delimiter);
    if (parts.size() < 3) {
        session.print_line(QStringLiteral("sed: bad option in substitution expression"));
        return;
    }
    const QString sed_flags = parts.size() > 3 ? parts.at(3) : QString();

    TextPattern regex(parts.at(1), sed_flags.contains(QLatin1Char('I')) || sed_flags.contains(QLatin1Char('i')));
    if (!regex.is_valid()) {
        session.print_line(QStringLiteral("sed: invalid regex: ") + regex.error_text() + QStringLiteral(" at position ")
                           + QString::number(regex.error_offset()));
        return;
    }
    Substitution substitution(regex, parts.at(2), sed_flags.contains(QLatin1Char('g')));

    if (clean_args.isEmpty()) {
        if (const std::optional<QString> piped = piped_text(session)) {
            try {
                session.print_line(substitution.process_content(*piped));
            } catch (const LineGaveUp& gave_up) {
                session.print_line(QStringLiteral("sed: ") + gave_up.text);
            } catch (const ProcessingFault& fault) {
                throw CommandError(fault.text);
            }
        }
        return;
    }

    for (const QString& operand : clean_args) {
        const QString path = command_support::operand_path(session, operand);
        const QString error_prefix = QStringLiteral("sed: error processing ") + operand + QStringLiteral(": ");
        QFile file;
        if (!open_operand(session, path, file,
                          {QStringLiteral("sed: cannot read ") + operand + QStringLiteral(": "),
                           QStringLiteral("sed: ") + operand + QStringLiteral(": Is a directory"), error_prefix}))
            continue;
        // Edited in place, the file read is the one written: its name is
        // resolved now, while it is open.
        std::optional<FileRewrite> rewrite;
        if (in_place)
            rewrite.emplace(path, file.handle());
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            session.print_line(error_prefix + file_error_text(file));
            continue;
        }
        file.close();

        try {
            if (!in_place) {
                session.print_line(substitute_lines(substitution, bytes));
                continue;
            }
            // Writing back text that stands in for undecodable bytes would
            // destroy them: such a file is left as it is.
            if (!text::is_valid_utf8(bytes)) {
                session.print_line(error_prefix + QStringLiteral("not valid UTF-8, file left unchanged"));
                continue;
            }
            if (!bytes.isEmpty())
                substitution.check_replacement();
            if (const auto fault = rewrite->prepare()) {
                session.print_line(error_prefix + *fault);
                continue;
            }
            if (const auto fault = rewrite_lines(substitution, bytes, *rewrite)) {
                session.print_line(error_prefix + *fault);
                continue;
            }
            // The backup comes only once the file is known to be writable and
            // its new text is written, so a refused edit leaves none behind.
            if (!backup_suffix.isEmpty()) {
                if (const auto fault = rewrite->write_derived(path + backup_suffix, bytes)) {
                    session.print_line(error_prefix + QStringLiteral("cannot write backup ") + operand + backup_suffix
                                       + QStringLiteral(": ") + *fault);
                    continue;
                }
            }
            if (const auto fault = rewrite->finish())
                session.print_line(error_prefix + *fault);
        } catch (const ProcessingFault& fault) {
            session.print_line(error_prefix + fault.text);
        }
    }
}
