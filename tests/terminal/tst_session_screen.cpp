/*
 * Checks what a terminal session's screen holds after text is printed to it: control characters,
 * colours, line breaks, wrapping, the scrollback limit, copying and themes. Printed text is
 * buffered and reaches the output area's document on a flush or a screen refresh, so a test
 * prints, flushes or reads through a helper, and then looks at the document. For coloured text the
 * expected result is a second document, built by inserting the rich text the session's own
 * renderer gives for the same pieces; the two are compared format by format. Tests that depend on
 * pixels size and show the session first.
 */
#include "session_helpers.h"
#include "terminal/session/screen_rows.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"
#include "text_formats.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextLayout>

namespace {

const QString ESC = QStringLiteral("\x1b");

QTextCharFormat format_at(TerminalSession& session, int position)
{
    // Without the flush the text may still be waiting in the buffer, and the position would lie
    // past the end of the document.
    session.flush_output();
    QTextCursor cursor(session.output_area->document());
    // A text cursor reports the format of the character before it, so the character at `position`
    // is read from one place further on: position 0 is read with the cursor at 1.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// Everything a block holds: its formats, and each stretch of text with its
// character format.
QStringList contents_of(const QTextBlock& block)
{
    // The block's own formats come first, so two empty blocks still differ when their formats do,
    // and a difference shows up in the list even where there is no text.
    QStringList contents{QStringLiteral("block {") + properties_of(block.blockFormat()) + QStringLiteral("} chars {")
                         + properties_of(block.charFormat()) + QLatin1Char('}')};
    // A fragment is a stretch of text in one format. "red" in red followed by " x" in plain gives
    // two entries after the block's own, so a colour that ends one character too late changes the
    // list.
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        contents.append(QStringLiteral("  \"") + fragment.text() + QStringLiteral("\" {")
                        + properties_of(fragment.charFormat()) + QLatin1Char('}'));
    }
    return contents;
}

// Everything a document holds, block by block.
QStringList contents_of(const QTextDocument& document)
{
    QStringList contents;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
        contents += contents_of(block);
    return contents;
}

// A document holding `lines`, each a list of pieces inserted as the rich-text
// fragments a session renders them into.
void write_reference(TerminalSession& session, QTextDocument& reference, const QList<QStringList>& lines)
{
    QTextCursor cursor(&reference);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The break goes between lines and not after them, since a new document already has one
        // block: three lines need two insertions. Passing the current block format on keeps the
        // blocks alike.
        if (i > 0)
            cursor.insertBlock(cursor.blockFormat());
        for (const QString& piece : lines.at(i))
            cursor.insertHtml(session._apply_ansi_colors(piece));
    }
}

} // namespace

class TestSessionScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void new_session_shows_the_banner()
    {
        TerminalSession session(nullptr);
        session.flush_output();
        QCOMPARE(session.output_area->document()->toPlainText(),
                 QStringLiteral("Quillbarrow Shell v0.23.2\nType 'help' for available commands."));
        QCOMPARE(session.output_area->document()->blockCount(), 2);
        QVERIFY(session.output_area->isReadOnly());
        // The area refuses drops so that a file dragged over it reaches the session around it,
        // which accepts them and writes the path to the input line.
        QVERIFY(!session.output_area->acceptDrops());
        QVERIFY(session.acceptDrops());
        QVERIFY(session.input_line->text().isEmpty());
        QVERIFY(session.input_line->placeholderText().isEmpty());
    }

    void writer_acts_on_control_tokens_data()
    {
        // Each string in `calls` is a print_output() call of its own. The split matters, because
        // tabs are counted, and a carriage return at the end is forgotten, per call.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("screen");

        QTest::newRow("carriage return overwrites") << QStringList{"abc\rX"} << "Xbc";
        QTest::newRow("erase to end of line") << QStringList{"abc\r" + ESC + "[K"} << "";
        // Columns count from 1, so column 3 is the "c": "XY" replaces "cd" and "ef" stays. Column
        // 0 is taken as column 1, and a column beyond the text, or too large for an integer, as
        // the end of the text.
        QTest::newRow("column move") << QStringList{"abcdef" + ESC + "[3GXY"} << "abXYef";
        QTest::newRow("column past the end") << QStringList{"abc" + ESC + "[10GZ"} << "abcZ";
        QTest::newRow("column 0") << QStringList{"abc" + ESC + "[0GX"} << "Xbc";
        QTest::newRow("column 1") << QStringList{"abc" + ESC + "[1GX"} << "Xbc";
        QTest::newRow("huge column") << QStringList{"abc" + ESC + "[99999999999999999999GX"} << "abcX";
        // The line feed after the return starts a new line but does not cut the old one, so the
        // "bc" behind the cursor stays.
        QTest::newRow("line feed after carriage return") << QStringList{"abc\rX\nY"} << "Xbc\nY";
        QTest::newRow("tab") << QStringList{"a\tb"} << "a       b";
        // In one call, "a\tb" fills up to column 8 with seven blanks. Here the tab opens a new
        // call and counts from 0, so it gives eight blanks although "ab" already stands on the
        // line.
        QTest::newRow("tab counted from the call") << QStringList{"ab", "\tc"} << "ab        c";
        // A return at the end of a call has no effect on the next one. A return at the start of a
        // call does go back over text from earlier calls, as the row with "xyz" shows.
        QTest::newRow("carriage return ends with the call") << QStringList{"50%\r", "60%"} << "50%60%";
        QTest::newRow("colour takes no room when overwriting")
            << QStringList{"xyz", "\r" + ESC + "[32mAB" + ESC + "[0m"} << "ABz";
        // Sequences the writer does not act on stay on the screen as text, escape character
        // included. Dropping them would change what the following rows and the copy tests expect.
        QTest::newRow("other sequences are written")
            << QStringList{ESC + "[?25lx"} << ESC + "[?25lx";
        QTest::newRow("column form without digits is text") << QStringList{"a" + ESC + "[G"} << "a" + ESC + "[G";
        QTest::newRow("markup characters") << QStringList{"<b>&amp;</b>"} << "<b>&amp;</b>";
        QTest::newRow("empty text") << QStringList{"ab", ""} << "ab";
    }

    void writer_acts_on_control_tokens()
    {
        QFETCH(QStringList, calls);
        QFETCH(QString, screen);
        TerminalSession session(nullptr);
        session.clear_output();
        for (const QString& text : calls)
            session.print_output(text);
        QCOMPARE(screen_text(session), screen);
    }

    void print_line_puts_the_break_before_the_line_data()
    {
        // A printed line leaves its break owing, and the next write pays it. So "a" then "b" gives
        // "a\nb" without an empty line at the end of the screen.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("screen");
        // "L:" marks print_line, anything else print_output.
        QTest::newRow("lines") << QStringList{"L:a", "L:b"} << "a\nb";
        QTest::newRow("empty line kept") << QStringList{"L:a", "L:", "L:b"} << "a\n\nb";
        QTest::newRow("output after a line") << QStringList{"L:a", "b"} << "a\nb";
        // Output that brings its own line feed settles the owed break, so there is one break and
        // not two. Output that starts with a return settles it as well, by going back over the
        // line: "ab" then "\rX" gives "Xb".
        QTest::newRow("output starting a line") << QStringList{"L:a", "\nb"} << "a\nb";
        QTest::newRow("output returning") << QStringList{"L:ab", "\rX"} << "Xb";
        // Plain output owes no break, so a line printed after it continues on the same row. Empty
        // output in between changes nothing: the break owed by an earlier line is still there for
        // the next one.
        QTest::newRow("line after output") << QStringList{"a", "L:b"} << "ab";
        QTest::newRow("empty output keeps the line open") << QStringList{"L:a", "", "L:b"} << "a\nb";
    }

    void print_line_puts_the_break_before_the_line()
    {
        QFETCH(QStringList, calls);
        QFETCH(QString, screen);
        TerminalSession session(nullptr);
        session.clear_output();
        for (const QString& call : calls) {
            if (call.startsWith(QLatin1String("L:")))
                session.print_line(call.mid(2));
            else
                session.print_output(call);
        }
        QCOMPARE(screen_text(session), screen);
    }

    void lines_end_before_the_next_prompt_without_an_empty_line()
    {
        TerminalSession session(nullptr);
        add_test_commands(session);
        session.clear_output();
        session.execute_command_line(QStringLiteral("sayline a b; say c"), false);
        session.submit_line(QStringLiteral("sayline d"));
        const QString prompt = session.get_prompt_text();
        // The line "b" owes a break, which comes before "c". The prompt starts on a row of its own
        // although "c" was printed without a break, and nothing follows the last "d".
        QCOMPARE(screen_text(session), "a\nb\nc\n" + prompt + " sayline d\nd");
    }

    void colours_do_not_outlive_their_piece()
    {
        TerminalSession session(nullptr);
        session.clear_output();
        // The text has no reset on purpose: the line feed alone has to end both the bold and the
        // red.
        session.print_output(ESC + "[1;31mred\nplain");
        QCOMPARE(screen_text(session), QStringLiteral("red\nplain"));
        const QTextCharFormat red = format_at(session, 0);
        QCOMPARE(red.foreground().color().name(), QStringLiteral("#cd3131"));
        QVERIFY(red.fontWeight() >= QFont::Bold);
        // The line break takes one position, so 4 is the "p" of "plain". It must have no
        // foreground property at all, not merely the default colour, or it would not follow a
        // later change of theme.
        const QTextCharFormat plain = format_at(session, 4);
        QVERIFY(!plain.hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(plain.fontWeight() < QFont::Bold);
    }

    // The screen holds coloured text exactly as inserting the renderer's
    // rich-text fragment of each piece would leave it.
    void coloured_text_reads_as_its_rich_text_fragment_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("theme");
        // An empty palette means the theme's own. `copied` is the text expected on the clipboard,
        // which may differ from the printed text where tabs and separators are involved.
        QTest::addColumn<QStringList>("palette");
        QTest::addColumn<QString>("copied");

        const QString dark = QStringLiteral("Quillbarrow Dark");
        const QString bold_red = ESC + "[1;31m";
        const QString reset = ESC + "[0m";
        QTest::newRow("ls entry") << ESC + "[1;34mdir" + reset + "  file" << dark << QStringList() << "dir  file";
        QTest::newRow("grep matches") << "the quick br" + bold_red + "o" + reset + "wn f" + bold_red + "o" + reset + "x"
                                      << dark << QStringList() << "the quick brown fox";
        // This is how grep writes matches, with an erase to the end of the line after each colour
        // change. At the end of the screen there is nothing to erase, so the erases must leave no
        // trace in the text.
        QTest::newRow("grep --color=always")
            << "br" + ESC + "[01;31m" + ESC + "[Ko" + ESC + "[m" + ESC + "[Kwn\n" + ESC + "[01;31m" + ESC + "[Kf"
                   + ESC + "[m" + ESC + "[Kox" << dark << QStringList() << "brown\nfox";
        QTest::newRow("nested, one reset each") << ESC + "[1m" + ESC + "[4ma" + reset + "b" + reset + "c" + reset + "d"
                                                << dark << QStringList() << "abcd";
        // The codes of one sequence apply from left to right: bold is set, dropped again by the 0,
        // and red alone remains.
        QTest::newRow("reset drops earlier codes") << ESC + "[1;0;31mx" << dark << QStringList() << "x";
        QTest::newRow("reset and empty sequence alone") << ESC + "[0mx" + ESC + "[my" << dark << QStringList() << "xy";
        QTest::newRow("sequences without text") << ESC + "[31m" + reset + ESC + "[32m\nx" << dark << QStringList()
                                                << "\nx";
        QTest::newRow("256 colours") << ESC + "[38;5;196;48;5;244mx" + ESC + "[38;5;21;48;5;1my" << dark
                                     << QStringList() << "xy";
        QTest::newRow("rgb") << ESC + "[38;2;10;20;30mx" + ESC + "[48;2;255;0;007my" << dark << QStringList() << "xy";
        // Values above 255 must lead to the same format that the rich text gives, whatever that
        // is, so both ways have to treat a bad colour alike.
        QTest::newRow("rgb out of range") << ESC + "[38;2;300;0;0mx" + ESC + "[48;2;2147483647;0;0my" << dark
                                          << QStringList() << "xy";
        QTest::newRow("bright, italic, underline") << ESC + "[3;4;91;104mx" + ESC + "[22;5;7my" << dark
                                                   << QStringList() << "xy";
        QTest::newRow("theme's default colours") << ESC + "[39;49mx" + ESC + "[35my" << "Solarized Dark"
                                                 << QStringList() << "xy";
        QTest::newRow("the same colour twice") << ESC + "[31;32;41;42mx" << "XTerm" << QStringList() << "x";
        // The list is shorter than a full palette, but the codes used stay inside it: 31, 32, 43
        // and 34 pick entries 1 to 4. The names, the short form and the colour with an alpha part
        // test different ways of writing a colour.
        QTest::newRow("palette of names") << ESC + "[31mx" + ESC + "[32;43my" + ESC + "[34mz" << dark
                                          << QStringList{"black", "red", "#fff", "transparent", "#80ff0000"}
                                          << "xyz";
        QTest::newRow("colour ends with its line") << ESC + "[1;32ma\nb" + ESC + "[33m\n\nc" << dark << QStringList()
                                                   << "a\nb\n\nc";
        // Colour codes take no columns. The first tab fills "a" up to column 8, the second goes
        // from 11 to 16 with five blanks, and the third from 20 to 24 with four, which gives seven
        // blanks between "c" and "d".
        QTest::newRow("blanks and tabs") << "a\t" + ESC + "[32m  b\tc  " + reset + " \td" << dark << QStringList()
                                         << "a       " + QStringLiteral("  b     c       d");
        QTest::newRow("markup characters") << ESC + "[31m<b>&amp;</b> \"q\" 'a' &lt;" << dark << QStringList()
                                           << "<b>&amp;</b> \"q\" 'a' &lt;";
        QTest::newRow("other escape sequences") << ESC + "[2J" + ESC + "[31mx" + ESC + "[?25l" + ESC + "[0K" << dark
                                                << QStringList() << ESC + "[2Jx" + ESC + "[?25l" + ESC + "[0K";
        // The line separator comes back as a line break when copied, while the no-break space and
        // the control characters come back unchanged.
        QTest::newRow("beyond ASCII") << ESC + "[31m\u00e9\u00a0\u0301\u4e2d\U0001f600\u2028x\x07\x7f" << dark
                                      << QStringList() << "\u00e9\u00a0\u0301\u4e2d\U0001f600\nx\x07\x7f";
        QTest::newRow("paragraph separator") << "a" + ESC + "[31mb\u2029c" << dark << QStringList() << "ab\nc";
    }

    void coloured_text_reads_as_its_rich_text_fragment()
    {
        QFETCH(QString, text);
        QFETCH(QString, theme);
        QFETCH(QStringList, palette);
        QFETCH(QString, copied);
        TerminalSession session(nullptr);
        // The pointer is used unchecked, so a theme named in a data row has to exist in the list.
        // Both the printed text and the reference below read the session's theme, which is why it
        // is set before either is written.
        const ThemeRecord* record = terminal::THEMES().find(theme);
        session.current_theme().fg = record->fg;
        session.current_theme().bg = record->bg;
        session.current_theme().ansi = palette.isEmpty() ? record->ansi : palette;
        session.clear_output();
        session.print_output(text);
        session.flush_output();

        // Written at the end of the screen, an erase to the end of the line
        // erases nothing: the pieces around it are written one after the
        // other.
        QTextDocument reference;
        QTextCursor cursor(&reference);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(cursor.blockFormat());
            // The text is cut at the erase sequences, and empty parts, such as the one before a
            // leading erase, are skipped. The pieces are inserted in order on the same line.
            for (const QString& piece : lines.at(i).split(ESC + "[K", Qt::SkipEmptyParts))
                cursor.insertHtml(session._apply_ansi_colors(piece));
        }
        QCOMPARE(contents_of(*session.output_area->document()), contents_of(reference));

        session.output_area->selectAll();
        session.output_area->copy();
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    // A screen that keeps the most lines the preferences allow, filled with
    // coloured lines and then some, in several batches: every line it keeps
    // shows, wherever the view is scrolled to, as its rich-text fragments
    // would, and copying gives the lines' text.
    void a_full_scrollback_shows_every_kept_line_as_written()
    {
        const QString bold_red = ESC + "[1;31m";
        const QString reset = ESC + "[0m";
        const QString erase = ESC + "[K";
        // 10,700 lines go into a screen that keeps 10,000, so the first 700 must be gone at the
        // end.
        constexpr int kept = 10000;
        constexpr int printed = kept + 700;
        // Each line as printed, and as the pieces it reads as.
        QStringList printed_lines;
        QList<QStringList> shown;
        for (int i = 0; i < printed; ++i) {
            const QString n = QString::number(i);
            QString line;
            QStringList pieces;
            // The six forms take turns, so a page of the view holds a mix of them. The line number
            // inside the text makes a row that is dropped, doubled or shifted show up as a
            // difference.
            switch (i % 6) {
            case 0: // grep's matches
                line = n + " the quick br" + bold_red + "o" + reset + "wn f" + bold_red + "o" + reset + "x " + bold_red
                    + "jumps" + reset;
                pieces = {line};
                break;
            case 1: // grep --color=always
                line = n + " br" + ESC + "[01;31m" + erase + "o" + ESC + "[m" + erase + "wn f" + ESC + "[01;31m" + erase
                    + "o" + ESC + "[m" + erase + "x";
                pieces = line.split(erase, Qt::SkipEmptyParts);
                break;
            case 2: // ls, with a tab, 256 colours and a background
                line = ESC + "[1;34mdir" + n + reset + "\t" + ESC + "[38;5;208mx" + ESC + "[48;2;10;20;30my" + reset
                    + " end";
                pieces = {line};
                break;
            case 3: // coloured progress, written over
                line = ESC + "[32mprogress " + n + "%" + reset + "\r" + bold_red + "done" + reset;
                pieces = {bold_red + "done", ESC + "[32mress " + n + "%"};
                break;
            case 4: // coloured text, erased after a return
                line = "abc" + ESC + "[33mdef " + n + "\rxy" + erase;
                // The return and "xy" go over the start of the line, and the erase removes all
                // that is left behind it, the coloured part too. Nothing of "abc" or "def" may
                // remain.
                pieces = {"xy"};
                break;
            default: // nested styles, then plain
                line = ESC + "[3;4;92ma" + n + ESC + "[22mb" + reset + "c" + ESC + "[44md" + reset + " plain";
                pieces = {line};
                break;
            }
            printed_lines.append(line);
            shown.append(pieces);
        }
        // The line before the first kept one leaves its format to the block
        // that becomes the first, as a document's own limit does.
        shown.remove(0, printed - kept - 1);

        TerminalSession session(nullptr);
        session.resize(1000, 600);
        session.show();
        QTextDocument* document = session.output_area->document();
        document->setMaximumBlockCount(kept);
        session.clear_output();
        QApplication::processEvents();
        // The first three batches stay below the limit. The last one adds 1,700 lines to 9,000 and
        // so passes it by 700, which makes old rows fall out while new ones are written. Events
        // run in between so that the view can draw.
        const QList<int> batch_ends{2500, 6100, 9000, printed};
        int line = 0;
        for (const int end : batch_ends) {
            for (; line < end; ++line)
                session.print_line(printed_lines.at(line));
            session.flush_output();
            QApplication::processEvents();
        }

        QTextDocument reference;
        reference.setMaximumBlockCount(kept);
        write_reference(session, reference, shown);
        QCOMPARE(document->blockCount(), kept);
        QCOMPARE(document->toPlainText(), reference.toPlainText());

        // What the view shows, a page at a time from the top.
        QScrollBar* bar = session.output_area->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        // If everything fitted on one page the loop below would prove little about scrolling, so
        // there has to be something to scroll.
        QVERIFY(bar->maximum() > 0);
        int checked_to = -1;
        // Each step goes one page further and is held at the maximum, so the last page is reached
        // exactly and the loop ends there.
        for (int value = 0;; value = std::min(value + bar->pageStep(), bar->maximum())) {
            bar->setValue(value);
            QApplication::processEvents();
            const int first = session.output_area->cursorForPosition(QPoint(0, 0)).blockNumber();
            const int last =
                session.output_area->cursorForPosition(QPoint(0, session.output_area->viewport()->height() - 1))
                    .blockNumber();
            // Pages may overlap but must not leave a gap. With `checked_to` starting at -1, the
            // first page has to begin at block 0.
            QVERIFY(first <= checked_to + 1);
            for (int number = first; number <= last; ++number) {
                // The visible rows are compared before anything is selected or copied. Rows out of
                // sight may get their styles only when they are copied, so copying first would
                // hide a row that was shown unstyled.
                QCOMPARE(contents_of(document->findBlockByNumber(number)),
                         contents_of(reference.findBlockByNumber(number)));
            }
            checked_to = std::max(checked_to, last);
            if (value == bar->maximum())
                break;
        }
        QCOMPARE(checked_to, kept - 1);

        session.output_area->selectAll();
        session.output_area->copy();
        QCOMPARE(QApplication::clipboard()->text(), reference.toPlainText());
        QTextCursor all(&reference);
        all.select(QTextCursor::Document);
        // The HTML on the clipboard is compared as well, since it carries the formats that the
        // plain text loses.
        QCOMPARE(QApplication::clipboard()->mimeData()->html(), QTextDocumentFragment(all).toHtml());
        // The whole document is compared last, after the copy, when rows never scrolled to must
        // have their formats too.
        QCOMPARE(contents_of(*document), contents_of(reference));
    }

    void blanks_are_kept()
    {
        TerminalSession session(nullptr);
        session.clear_output();
        session.print_output(QStringLiteral("  a  b"));
        session.print_output(ESC + "[32m  c  " + ESC + "[0m d");
        session.flush_output();
        // toRawText() is used because toPlainText() turns no-break spaces into blanks. The
        // comparison would otherwise pass even if the blanks had been replaced to keep them from
        // collapsing.
        QCOMPARE(session.output_area->document()->toRawText(), QStringLiteral("  a  b  c   d"));
    }

    void lines_wrap_at_the_width_of_the_area_data()
    {
        QTest::addColumn<QString>("text");
        // Tells where rows are expected to end: after a blank when the text has words, or in the
        // middle of a run of "x" that has no blank to break at.
        QTest::addColumn<bool>("at_blanks");
        const QString words = QStringLiteral("word0001 ").repeated(60);
        QTest::newRow("words") << words << true;
        QTest::newRow("coloured words") << ESC + "[31m" + words + ESC + "[0m" << true;
        QTest::newRow("a word longer than the width") << QString(700, 'x') << false;
        // 2,000 words of nine characters make 18,000 characters. A line this long is spread over
        // several blocks, so the rows have to be right inside a block and also where one block
        // ends and the next begins.
        QTest::newRow("a line too long for one block") << QStringLiteral("word0001 ").repeated(2000) << true;
        QTest::newRow("a word too long for one block") << QString(20000, 'x') << false;
        QTest::newRow("coloured, too long for one block")
            << ESC + "[31m" + QStringLiteral("word0001 ").repeated(2000) + ESC + "[0m" << true;
    }

    void lines_wrap_at_the_width_of_the_area()
    {
        QFETCH(QString, text);
        QFETCH(bool, at_blanks);
        TerminalSession session(nullptr);
        session.resize(500, 400);
        session.show();
        session.clear_output();
        session.print_output(text);
        session.flush_output();
        QApplication::processEvents();

        QTextDocument* document = session.output_area->document();
        // The text width includes the document's margin on both sides, and the room for letters is
        // what remains.
        const qreal width = document->textWidth() - 2 * document->documentMargin();
        const QString shown = screen_text(session);
        QStringList rows;
        // Rows are gathered from the layout of all blocks in order, so a line wrapped inside one
        // block and a line cut into several blocks are checked in the same way.
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i)
                rows.append(block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()));
        }
        QVERIFY(rows.size() > 1);
        // Joined without anything in between, the rows must give the text back, so no character
        // may be lost or doubled at a cut.
        QCOMPARE(rows.join(QString()), shown);
        // Every row but the last is full: the next word, or character,
        // would not have fitted on it.
        const QFontMetricsF metrics(document->defaultFont());
        // The last row is left out because it may be short. For the others the next word, or the
        // next single character, is added and must go beyond the width; a row cut too early fails
        // here. Trailing blanks are trimmed first, and one is put back between words.
        for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
            const QString row = rows.at(i);
            QCOMPARE(row.endsWith(QLatin1Char(' ')), at_blanks);
            const QString next = at_blanks ? rows.at(i + 1).section(QLatin1Char(' '), 0, 0) : rows.at(i + 1).left(1);
            QVERIFY2(metrics.horizontalAdvance(row.trimmed() + (at_blanks ? " " : "") + next) > width,
                     qPrintable(QString::number(i) + ": " + row));
        }
    }

    void copying_gives_the_lines_as_printed()
    {
        TerminalSession session(nullptr);
        session.resize(500, 400);
        session.show();
        session.clear_output();
        // 10,000 characters with two blanks between words. The copy has to keep both blanks where
        // a row ends and must not put a line break where a long line was merely cut into blocks.
        const QString long_line = QStringLiteral("word0001  ").repeated(1000);
        session.print_output("a  b\n" + long_line + "\n" + ESC + "[32m" + long_line + ESC + "[0m\nend");
        session.flush_output();
        QVERIFY(session.output_area->document()->blockCount() > 100);
        session.output_area->selectAll();
        session.output_area->copy();
        QCOMPARE(QApplication::clipboard()->text(), "a  b\n" + long_line + "\n" + long_line + "\nend");
    }

    void a_session_never_shown_cuts_rows_as_wide_as_an_ordinary_terminal()
    {
        TerminalSession session(nullptr);
        session.clear_output();
        const QString long_line = QStringLiteral("word0001 ").repeated(1000);
        session.print_output(long_line);
        QCOMPARE(screen_text(session), long_line);
        QTextDocument* document = session.output_area->document();
        // Without a shown window there is no real width to go by, so the cuts are those for 80
        // columns.
        QCOMPARE(document->blockCount(), screen_rows::row_starts(long_line, 80).size());
        session.resize(400, 300);
        session.show();
        // The new cut is made while events run, not inside resize(), so the check is repeated
        // until it holds or time runs out. At 400 pixels the rows are shorter than 80 characters,
        // hence more blocks.
        QTRY_VERIFY(document->blockCount() > screen_rows::row_starts(long_line, 80).size());
        QCOMPARE(screen_text(session), long_line);
    }

    void a_resize_cuts_long_lines_again()
    {
        TerminalSession session(nullptr);
        session.resize(800, 400);
        session.show();
        session.clear_output();
        const QString long_line = QStringLiteral("word0001 ").repeated(1000);
        session.print_output(long_line + "\nend");
        session.flush_output();
        QApplication::processEvents();
        const int wide = session.output_area->document()->blockCount();
        session.resize(400, 400);
        // Half the width needs about twice the rows. Asking for more than one and a half times
        // leaves room for margins and uneven word breaks: from 100 blocks it has to pass 150.
        QTRY_VERIFY(session.output_area->document()->blockCount() > wide * 3 / 2);
        QCOMPARE(screen_text(session), long_line + "\nend");
        QTextDocument* document = session.output_area->document();
        const qreal width = document->textWidth() - 2 * document->documentMargin();
        const QFontMetricsF metrics(document->defaultFont());
        // A block that fits the width takes one row. A block wider than that would be one still
        // cut for the old width of 800.
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
            QVERIFY(metrics.horizontalAdvance(block.text().trimmed()) <= width);
    }

    void writing_clears_the_selection_and_scrolls_to_the_end()
    {
        TerminalSession session(nullptr);
        session.resize(300, 200);
        // 200 lines are far more than an area 200 pixels high can show, so there is a distance
        // between the top and the end to scroll over.
        for (int i = 0; i < 200; ++i)
            session.print_output(QStringLiteral("\nline"));
        session.flush_output();
        QTextCursor selection = session.output_area->textCursor();
        selection.setPosition(0);
        selection.setPosition(5, QTextCursor::KeepAnchor);
        session.output_area->setTextCursor(selection);
        session.output_area->verticalScrollBar()->setValue(0);
        // Even an empty text counts as a write: it has to clear the selection and scroll down
        // although the document does not change.
        session.print_output(QString());
        // The write happens within a screen refresh.
        QVERIFY(session.output_area->textCursor().hasSelection());
        // The wait lets the event loop run the delayed write. Checking at once would still find
        // the old selection, as the line above shows.
        QTest::qWait(50);
        QVERIFY(!session.output_area->textCursor().hasSelection());
        QCOMPARE(session.output_area->verticalScrollBar()->value(), session.output_area->verticalScrollBar()->maximum());
    }

    void scrollback_limit_drops_old_lines_data()
    {
        // The limit in these rows is three lines. They differ in whether lines are dropped within
        // one batch or across several, which must give the same screen.
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("screen");
        // "|" writes out what was printed so far.
        QTest::newRow("one batch") << QStringList{"1\n2\n3\n4\n5"} << "3\n4\n5";
        QTest::newRow("exactly the limit") << QStringList{"a", "\n2\n3\n4"} << "2\n3\n4";
        QTest::newRow("below the limit") << QStringList{"a", "\n2\n3"} << "a\n2\n3";
        // After the second flush 2, 3 and 4 are left. The return then has to find the start of the
        // last line, so "5" takes the place of "4" although the lines above have moved up.
        QTest::newRow("several batches") << QStringList{"1\n2", "|", "\n3\n4", "|", "\r5"} << "2\n3\n5";
        // The dropped part starts on the line of "old", switches to red and holds a return. None
        // of that may reach the kept lines: "y" stands alone, "c" covers the "a" of "ab", and the
        // tab gives eight blanks.
        QTest::newRow("dropped lines leave nothing behind")
            << QStringList{"old", "|", "\x1b[31mx\n\n\ry\x1b[0m\n" "ab\rc\n\tz"} << "y\ncb\n        z";
        // The break at the end opens an empty fourth and fifth position in the count: 1 and 2 are
        // dropped, and 3, 4 and the empty line remain.
        QTest::newRow("empty last line") << QStringList{"1\n2\n3\n4\n"} << "3\n4\n";

        // Writes that fill a batch (a million characters) drop the lines
        // the limit drops before any is drawn; what stays is the same.
        QStringList lines;
        // The numbers and their "L" come to about 1.3 million characters, enough to fill a batch.
        for (int i = 0; i < 200000; ++i)
            lines.append(QStringLiteral("L%1").arg(i));
        // The first line joins "old" and is dropped with the rest. The return in the later write
        // must still hit the last line, where "5" replaces the "L" of "L199999".
        QTest::newRow("a full batch in one write")
            << QStringList{"old", "|", lines.join(QLatin1Char('\n')), "\r5"} << "L199997\nL199998\n5199999";
        QStringList coloured{"old", "|"};
        for (const QString& line : lines)
            coloured.append("\n\x1b[31m" + line + "\x1b[0m");
        // The erase stands at the end of the line and removes nothing, so "!" follows the last
        // number. It shows that the write position is still right after lines were dropped early.
        coloured.append("\x1b[K!");
        QTest::newRow("a full batch in coloured writes") << coloured << "L199997\nL199998\nL199999!";
    }

    void scrollback_limit_drops_old_lines()
    {
        QFETCH(QStringList, writes);
        QFETCH(QString, screen);
        TerminalSession session(nullptr);
        session.show();
        // The limit is set on the document itself, before the text is printed, and the lines
        // dropped early have to be chosen by it.
        session.output_area->document()->setMaximumBlockCount(3);
        session.clear_output();
        for (const QString& text : writes) {
            if (text == QLatin1String("|"))
                session.flush_output();
            else
                session.print_output(text);
        }
        session.flush_output();
        QCOMPARE(session.output_area->document()->toPlainText(), screen);
        QVERIFY(session.output_area->document()->blockCount() <= 3);
    }

    void theme_styles_the_screen_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("drop_palette");
        QTest::addColumn<QString>("bg");
        QTest::addColumn<QString>("fg");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("default") << QString() << false << "#121212" << "#cccccc" << "#0dbc79";
        QTest::newRow("solarized") << "Solarized Dark" << false << "#002b36" << "#839496" << "#859900";
        // With the palette gone, background and text stay the theme's own, while the prompt falls
        // back to the same #0dbc79 as in the default row.
        QTest::newRow("no palette") << "XTerm" << true << "#000000" << "#ffffff" << "#0dbc79";
    }

    void theme_styles_the_screen()
    {
        QFETCH(QString, theme);
        QFETCH(bool, drop_palette);
        QFETCH(QString, bg);
        QFETCH(QString, fg);
        QFETCH(QString, prompt);
        TerminalSession session(nullptr);
        // An empty theme name leaves the new session's colours as they are, which makes the first
        // row a check of the defaults.
        if (!theme.isEmpty()) {
            const ThemeRecord* record = terminal::THEMES().find(theme);
            session.current_theme().bg = record->bg;
            session.current_theme().fg = record->fg;
            session.current_theme().ansi = record->ansi;
        }
        if (drop_palette)
            session.current_theme().ansi.reset();
        session.apply_theme();
        const QString area = session.output_area->styleSheet();
        QVERIFY2(area.contains("background-color: " + bg + ";"), qPrintable(area));
        // "background-color: " also ends in "color: ", so this finds the text colour only because
        // the two colours differ in all rows. A new row should keep them different.
        QVERIFY(area.contains("color: " + fg + ";"));
        QVERIFY(area.contains("font-size: 12px;"));
        QVERIFY(area.contains("font-family: Consolas, \"Courier New\", Menlo, \"DejaVu Sans Mono\", \"Segoe UI Emoji\", "
                              "\"Apple Color Emoji\", \"Noto Color Emoji\", Monospace;"));
        QVERIFY(session.prompt_label->styleSheet().contains("color: " + prompt + ";"));
        QVERIFY(session.input_container->styleSheet().contains("background-color: " + bg + ";"));
        QVERIFY(session.input_line->styleSheet().contains("color: " + fg + ";"));
    }

    // Lines written far above the end of a batch, styled only when copied,
    // keep the colours of the theme they were written in.
    void lines_out_of_sight_keep_their_colour_after_a_theme_change()
    {
        TerminalSession session(nullptr);
        session.current_theme().ansi = terminal::THEMES().find(QStringLiteral("XTerm"))->ansi;
        session.clear_output();
        // 500 lines are more than the view shows, so the first ones are out of sight when the
        // theme changes. The "x" opens each line, where the format is easy to find.
        for (int i = 0; i < 500; ++i)
            session.print_line(ESC + "[31mx" + ESC + "[0m" + QString::number(i));
        session.flush_output();
        session.current_theme().ansi = terminal::THEMES().find(QStringLiteral("Solarized Dark"))->ansi;
        session.apply_theme();
        // Copying is what makes the session style the hidden lines, and it happens after the theme
        // change. If the colours were looked up only then, the first line would come out in the
        // Solarized red.
        session.output_area->selectAll();
        session.output_area->copy();
        QCOMPARE(format_at(session, 0).foreground().color().name(), QStringLiteral("#cd0000"));
        QTextCursor last(session.output_area->document()->lastBlock());
        // The cursor starts before the first character of the last line. One step to the right
        // puts it behind the "x", whose format it then reports.
        last.movePosition(QTextCursor::Right);
        QCOMPARE(last.charFormat().foreground().color().name(), QStringLiteral("#cd0000"));
    }

    void text_written_earlier_keeps_its_colour_after_a_theme_change()
    {
        TerminalSession session(nullptr);
        const ThemeRecord* xterm = terminal::THEMES().find(QStringLiteral("XTerm"));
        session.current_theme().ansi = xterm->ansi;
        session.clear_output();
        // Nothing flushes this text before the theme is changed, so its colour has to hold for
        // text that may still be waiting to be written.
        session.print_output(ESC + "[31mx");
        session.current_theme().ansi = terminal::THEMES().find(QStringLiteral("Solarized Dark"))->ansi;
        session.apply_theme();
        session.print_output(ESC + "[31my");
        // Both letters stand on one line, at positions 0 and 1: the first keeps XTerm's red, the
        // second has the red of the palette set before it was printed.
        QCOMPARE(format_at(session, 0).foreground().color().name(), QStringLiteral("#cd0000"));
        QCOMPARE(format_at(session, 1).foreground().color().name(), QStringLiteral("#dc322f"));
    }
};

DIRSCOPE_TEST_MAIN(TestSessionScreen)
#include "tst_session_screen.moc"
