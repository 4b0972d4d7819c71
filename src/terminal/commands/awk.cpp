/*
 * Prints chosen parts of each non-empty line from files or piped text. The options are read first,
 * then the program is stripped down to the body of one print statement, whose comma-separated
 * pieces become Items. A LinePrinter splits each line into fields and joins the items with blanks.
 * The items are made once, before any input is read, so a refused program gives one message and no
 * other output.
 */
#include "terminal/commands/awk.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

using namespace awk_command;
using namespace text_support;

namespace {

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [program] [file]..."), DESCRIPTION, {
        QStringLiteral("  -F fs        define the input field separator"),
        QStringLiteral("  --version    output version information and exit"),
        QStringLiteral("  --help       display this help and exit"),
    });
}

// A lone quote character counts as wrapped, being both first and last; inner() then gives the
// empty text for it.
bool wrapped_in(QStringView text, QChar quote)
{
    return !text.isEmpty() && text.front() == quote && text.back() == quote;
}

// `text` without its first and last character ("" when it has only one).
QStringView inner(QStringView text)
{
    return text.size() < 2 ? QStringView() : text.mid(1, text.size() - 2);
}

// One print item, worked out once per run.
struct Item {
    enum class Kind { WholeLine, Field, Text } kind = Kind::Text;
    qint64 field = 0;  // 1-based; out of range gives the empty text
    QString text;
};

// Sorts one piece of the print list: "$0" is the whole line, "$2" is field 2, and a quoted piece
// is its inner text. Anything else, such as "$x" or a bare word, is printed as it stands.
Item make_item(const QString& token)
{
    Item item;
    if (token == QLatin1String("$0")) {
        item.kind = Item::Kind::WholeLine;
        return item;
    }
    if (token.startsWith(QLatin1Char('$'))) {
        if (const std::optional<WholeNumber> number = parse_whole_number(QStringView(token).mid(1))) {
            item.kind = Item::Kind::Field;
            // A number too large to hold becomes field 0, which the range check in line() turns
            // into the empty text.
            item.field = number->overflow ? 0 : number->value;
            return item;
        }
        item.text = token;
        return item;
    }
    if (wrapped_in(token, QLatin1Char('"')) || wrapped_in(token, QLatin1Char('\'')))
        item.text = inner(token).toString();
    else
        item.text = token;
    return item;
}

class LinePrinter {
public:
    LinePrinter(CommandSession& session, std::optional<QString> field_sep, QList<Item> items)
        : m_session(session)
        , m_field_sep(std::move(field_sep))
        , m_items(std::move(items))
    {
    }

    void line(QStringView text)
    {
        // Line ends are cut before the test for emptiness, so a line holding nothing else prints
        // nothing. A line of blanks still counts as non-empty.
        while (!text.isEmpty() && (text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r')))
            text.chop(1);
        if (text.isEmpty())
            return;
        QList<QStringView> fields;
        // The separator is plain text, not a pattern, and two in a row enclose an empty field:
        // with ":" the line "a::b" has three fields, and $3 is "b". An empty separator falls back
        // to splitting at blanks.
        if (m_field_sep && !m_field_sep->isEmpty())
            fields = text.split(*m_field_sep);
        else
            fields = split_at_blanks(text);
        QString out;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (i > 0)
                out += QLatin1Char(' ');
            const Item& item = m_items.at(i);
            switch (item.kind) {
            case Item::Kind::WholeLine:
                out += text;
                break;
            case Item::Kind::Field:
                // A missing field adds nothing, but the blank before it has already been written:
                // items $1, $9 and $2 on "a:b" split at ":" give "a", two blanks, "b".
                if (item.field >= 1 && item.field <= fields.size())
                    out += fields.at(item.field - 1);
                break;
            case Item::Kind::Text:
                out += item.text;
                break;
            }
        }
        m_session.print_line(out);
    }

private:
    CommandSession& m_session;
    std::optional<QString> m_field_sep;
    QList<Item> m_items;
};

} // namespace

AwkCommand::AwkCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void AwkCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    std::optional<QString> field_sep;
    std::optional<QString> program;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (word == QLatin1String("-F")) {
            if (i + 1 >= args.size()) {
                session.print_line(QStringLiteral("awk: option requires an argument -- F"));
                return;
            }
            // Steps over the next word whatever it looks like, so a separator starting with "-" is
            // not read as an option.
            field_sep = args.at(++i);
        } else if (word.startsWith(QLatin1String("-F"))) {
            field_sep = word.mid(2);
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            // Other options are dropped without a message. A lone "-" is not an option and serves
            // as the program or a file name.
            continue;
        } else if (!program) {
            program = word;
        } else {
            files.append(word);
        }
    }

    if (!program || program->isEmpty()) {
        session.print_line(QStringLiteral("awk: usage: awk [-F fs] program [file ...]"));
        return;
    }
    // A view into `program`, which must stay unchanged while `prog` and `body` are in use. One
    // pair of single quotes is peeled off first, then one pair of double quotes.
    QStringView prog = trimmed_blanks(*program);
    if (wrapped_in(prog, QLatin1Char('\'')))
        prog = inner(prog);
    if (wrapped_in(prog, QLatin1Char('"')))
        prog = inner(prog);
    if (!(prog.startsWith(QLatin1Char('{')) && prog.endsWith(QLatin1Char('}')))) {
        session.print_line(QStringLiteral("awk: currently only supports '{print ...}' syntax. Got: ") + *program);
        return;
    }
    const QStringView body = trimmed_blanks(prog.mid(1, prog.size() - 2));
    if (!body.startsWith(QLatin1String("print"))) {
        session.print_line(QStringLiteral("awk: currently only supports 'print' statements. Got: ") + body.toString());
        return;
    }
    QList<Item> items;
    // For the body `print $1, "x"` this gives two items: field 1 and the text x.
    for (const QStringView token : trimmed_blanks(body.mid(5)).split(QLatin1Char(',')))
        items.append(make_item(trimmed_blanks(token).toString()));

    LinePrinter printer(session, field_sep, items);
    // Piped text is read only when no file is named; with neither, nothing is printed.
    if (files.isEmpty()) {
        if (const std::optional<QString> piped = piped_text(session)) {
            text::LineWalker lines(*piped);
            QStringView line;
            while (lines.next(line))
                printer.line(line);
        }
        return;
    }
    for (const QString& operand : files) {
        const QString error_prefix = QStringLiteral("awk: error processing ") + operand + QStringLiteral(": ");
        QFile file;
        if (!open_operand(session, command_support::operand_path(session, operand), file,
                          {QStringLiteral("awk: cannot open ") + operand + QStringLiteral(": "),
                           QStringLiteral("awk: ") + operand + QStringLiteral(": Is a directory"), error_prefix}))
            continue;
        text::LineReader reader(file);
        QString line;
        while (reader.read_line(line))
            printer.line(line);
        // The lines read before a failure are already printed, so the message follows them and the
        // loop goes on with the next file.
        if (reader.failed())
            session.print_line(error_prefix + reader.error_string());
    }
}
