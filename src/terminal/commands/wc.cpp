/*
 * Counts lines, words, bytes and, on request, characters of files or piped text. Each input gets
 * its own Counter, which is fed piece by piece and then finished into a Counts. Those figures are
 * added to a running total and turned into a text line, and the lines are held back until all
 * inputs have been read. File operands take precedence: piped text is looked at only when no file
 * is named.
 */
#include "terminal/commands/wc.h"

#include "common/text_decoding.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"

#include <QFile>

#include <array>

using namespace text_support;
using namespace wc_command;

namespace {

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... [FILE]..."), DESCRIPTION, {
        QStringLiteral("  -c, --bytes  print the byte counts"),
        QStringLiteral("  -m, --chars  print the character counts"),
        QStringLiteral("  -l, --lines  print the newline counts"),
        QStringLiteral("  -w, --words  print the word counts"),
        QStringLiteral("  --help       display this help and exit"),
        QStringLiteral("  --version    output version information and exit"),
    });
}

// Figures of one input, or the sum of several. chars stays 0 when no character count was asked
// for.
struct Counts {
    qint64 lines = 0;
    qint64 words = 0;
    qint64 bytes = 0;
    qint64 chars = 0;
};

// Counts bytes piece by piece; a word may run across pieces, and so may a
// UTF-8 sequence for the character count.
class Counter {
public:
    // The table is filled once here, so feed needs one lookup per byte instead of six comparisons.
    explicit Counter(bool count_chars)
        : m_count_chars(count_chars)
    {
        // Space, TAB, LF, VT, FF and CR separate words; every other byte,
        // 0x80 and above included, belongs to one.
        for (const uchar b : {0x20, 0x09, 0x0A, 0x0B, 0x0C, 0x0D})
            m_space[b] = true;
    }

    // A word is counted at its first byte. "ab c\n" fed as "a" and "b c\n" gives 1 line, 2 words
    // and 5 bytes: the first piece counts a word at "a" and leaves m_in_word set, so "b" does not
    // start another.
    void feed(QByteArrayView piece)
    {
        const auto* p = reinterpret_cast<const uchar*>(piece.data());
        const qsizetype n = piece.size();
        qint64 lines = 0;
        qint64 words = 0;
        bool in_word = m_in_word;
        for (qsizetype i = 0; i < n; ++i) {
            const uchar b = p[i];
            // Adds 0 or 1. Line feeds are what is counted, so text after the last one adds no
            // line.
            lines += b == '\n';
            const bool space = m_space[b];
            words += !space && !in_word;
            in_word = !space;
        }
        m_in_word = in_word;
        m_counts.lines += lines;
        m_counts.words += words;
        m_counts.bytes += n;
        if (m_count_chars)
            m_chars.feed(piece);
    }

    // The character count is taken only here, because a UTF-8 sequence left open by one piece may
    // be completed by the next.
    Counts finish()
    {
        if (m_count_chars)
            m_counts.chars = m_chars.finish();
        return m_counts;
    }

private:
    bool m_count_chars;
    std::array<bool, 256> m_space{};
    // Whether the last byte fed belonged to a word; false at the start, so a leading word byte
    // counts as a new word.
    bool m_in_word = false;
    Counts m_counts;
    text::Utf8CharCounter m_chars;
};

} // namespace

WcCommand::WcCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void WcCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    const FlagWords words = scan_flag_words(args);
    bool show_bytes = words.has(u"c", u"--bytes");
    const bool show_chars = words.has(u"m", u"--chars");
    bool show_lines = words.has(u"l", u"--lines");
    bool show_words = words.has(u"w", u"--words");
    // The default set applies only when no count was chosen. -m alone therefore prints characters
    // and nothing else.
    if (!show_bytes && !show_chars && !show_lines && !show_words)
        show_lines = show_words = show_bytes = true;

    Counts total;
    QStringList results;
    // The order of the fields is fixed here, not by the order of the options: "-c -l" and "-l -c"
    // both print lines before bytes.
    auto count_line = [&](const Counts& counts, const QString& label) {
        QStringList fields;
        if (show_lines)
            fields.append(right_aligned(counts.lines, 4));
        if (show_words)
            fields.append(right_aligned(counts.words, 4));
        if (show_bytes)
            fields.append(right_aligned(counts.bytes, 4));
        if (show_chars)
            fields.append(right_aligned(counts.chars, 4));
        // Piped text has an empty label, so the join leaves a blank after its last number.
        fields.append(label);
        return fields.join(QLatin1Char(' '));
    };
    auto add = [&](const Counts& counts, const QString& label) {
        total.lines += counts.lines;
        total.words += counts.words;
        total.bytes += counts.bytes;
        total.chars += counts.chars;
        results.append(count_line(counts, label));
    };

    const QStringList& files = words.operands;
    if (!files.isEmpty()) {
        for (const QString& operand : files) {
            const OperandMessages messages = plain_messages(name, operand);
            QFile file;
            if (!open_operand(session, command_support::operand_path(session, operand), file, messages))
                continue;
            // Counted in pieces: a disk image must not have to fit in memory.
            Counter counter(show_chars);
            // One buffer of 1 MiB serves the whole file. It can start uninitialized because only
            // the `got` bytes just read are passed on.
            QByteArray piece(1 << 20, Qt::Uninitialized);
            qint64 got = 0;
            while ((got = file.read(piece.data(), piece.size())) > 0)
                counter.feed(QByteArrayView(piece.constData(), got));
            // read gives 0 at the end and -1 on failure. A file that fails part way adds neither a
            // line nor anything to the total, and the next operand is still counted.
            if (got < 0) {
                session.print_line(messages.failure + file_error_text(file));
                continue;
            }
            add(counter.finish(), operand);
        }
    } else if (const std::optional<QString> piped = piped_text(session)) {
        // Converted in pieces, so the text is never held twice.
        Counter counter(show_chars);
        // The text is counted in its UTF-8 form, so the byte count is the length of that form.
        text::TextPieces pieces(*piped);
        QStringView piece;
        while (pieces.next(piece))
            counter.feed(piece.toUtf8());
        add(counter.finish(), QString());
    } else {
        session.print_line(QStringLiteral("wc: missing file operand"));
        return;
    }

    // Printed after the reading is done, so a read failure of any file appears above the counts.
    for (const QString& line : results)
        session.print_line(line);
    // The number of operands named decides, not how many could be read: two names of which one
    // failed still get a total.
    if (files.size() > 1)
        session.print_line(count_line(total, QStringLiteral("total")));
}
