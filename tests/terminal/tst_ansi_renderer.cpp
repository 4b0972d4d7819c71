/*
 * Tests the turning of terminal text into HTML, the 256-colour lookup, the expansion of tabs and
 * the built-in themes. Expected HTML is put together with span() and fragment(), so the rows state
 * only styles and text. Colours are written out as literals, which ties the rows to the palettes
 * that the last test checks.
 */
#include "terminal/ansi_renderer.h"
#include "terminal/themes.h"
#include "test_env.h"

#include <QApplication>

namespace {

const QString ESC = QStringLiteral("\x1b");

// The result of find() is used unchecked, so `theme` must name a built-in theme.
QStringList palette_of(const char* theme)
{
    return terminal::THEMES().find(QString::fromLatin1(theme))->ansi;
}

QString span(const QString& styles)
{
    return QStringLiteral("<span style=\"") + styles + QStringLiteral("\">");
}

// The whole fragment around `html`: blanks keep their place in it.
QString fragment(const QString& html)
{
    return QStringLiteral("<body style=\"white-space:pre-wrap\">") + html + QStringLiteral("</body>");
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data adds.
class TestAnsiRenderer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renders_sgr_sequences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("html");

        const QString dark = QStringLiteral("Quillbarrow Dark");
        // Codes of one sequence share one span, in the order given.
        QTest::newRow("bold blue") << ESC + "[1;34mdir" + ESC + "[0m" << dark
                                   << span("font-weight:bold;color:#2472c8") + "dir</span>";
        // A sequence without parameters acts as a reset, and a reset writes the closing tag even
        // with nothing open before it.
        QTest::newRow("no parameters") << ESC + "[m" << dark << "</span>";
        QTest::newRow("reset") << ESC + "[0m" << dark << "</span>";
        // Codes that have no style here add nothing, not even an empty span.
        QTest::newRow("blink ignored") << ESC + "[5m" << dark << "";
        QTest::newRow("reverse and normal ignored") << ESC + "[7m" + ESC + "[22m" << dark << "";
        // Indexes 16 to 231 form a 6×6×6 cube: 196 is 16 + 36×5, so red is at its highest step and
        // the others at 0. Likewise 21 is 16 + 5, full blue.
        QTest::newRow("256 red") << ESC + "[38;5;196m" << dark << span("color:#ff0000");
        QTest::newRow("256 blue") << ESC + "[38;5;21m" << dark << span("color:#0000ff");
        // Greys start at index 232 with 8 and rise by 10: 8 + 10×(244 − 232) = 128, which is 80 in
        // hex.
        QTest::newRow("256 grey background") << ESC + "[48;5;244m" << dark << span("background-color:#808080");
        // XTerm is used because its red differs from the fixed one: the 256-colour form gives
        // #cd3131, while plain 31 in the next row gives the theme's #cd0000. Quillbarrow Dark
        // could not show this, as its palette equals the standard colours.
        QTest::newRow("256 standard ignores theme") << ESC + "[38;5;1m" << "XTerm" << span("color:#cd3131");
        QTest::newRow("palette red of theme") << ESC + "[31m" << "XTerm" << span("color:#cd0000");
        // An index above 255 gives white, and so does one with too many digits for a 64-bit
        // integer.
        QTest::newRow("256 out of range") << ESC + "[38;5;300m" << dark << span("color:#ffffff");
        QTest::newRow("256 index too large to read") << ESC + "[38;5;99999999999999999999999m" << dark
                                                     << span("color:#ffffff");
        QTest::newRow("rgb") << ESC + "[38;2;10;20;30m" << dark << span("color:rgb(10,20,30)");
        // Components pass through as numbers: 300 is not cut to 255, and 007 loses its zeros.
        QTest::newRow("rgb unclamped") << ESC + "[48;2;300;0;007m" << dark
                                       << span("background-color:rgb(300,0,7)");
        QTest::newRow("256 form too short") << ESC + "[38;5m" << dark << "";
        // With a component missing, 38 sets no colour and the remaining numbers count as codes of
        // their own, so the 1 turns on bold.
        QTest::newRow("rgb form too short") << ESC + "[38;2;1;2m" << dark << span("font-weight:bold");
        // Read as 0, the empty parameter would reset and drop the bold before it.
        QTest::newRow("empty parameter skipped") << ESC + "[1;;31m" << dark
                                                 << span("font-weight:bold;color:#cd3131");
        // The reset discards the bold collected before it, and its closing tag comes ahead of the
        // new span.
        QTest::newRow("reset drops earlier codes") << ESC + "[1;0;31m" << dark
                                                   << "</span>" + span("color:#cd3131");
        // 39 and 49 write out the foreground and background passed to to_html, here those of the
        // theme.
        QTest::newRow("default colours") << ESC + "[39;49m" << "Solarized Dark"
                                         << span("color:#839496;background-color:#002b36");
        // 90 to 97 and 100 to 107 pick palette entries 8 to 15, so 91 is entry 9 and 104 is entry
        // 12.
        QTest::newRow("bright") << ESC + "[91;104m" << dark << span("color:#f14c4c;background-color:#3b8eea");
        QTest::newRow("italic underline") << ESC + "[3;4m" << dark
                                          << span("font-style:italic;text-decoration:underline");
        QTest::newRow("nested then reset") << ESC + "[1m" + ESC + "[31ma" + ESC + "[0mb" << dark
                                           << span("font-weight:bold") + span("color:#cd3131")
                + "a</span>b";
        // The "a" fills column 0, so the tab takes 7 blanks to reach column 8; in the next row the
        // colour sequence takes no column, so it needs all 8.
        QTest::newRow("tab in text") << "a\tb" << dark << "a" + QString(7, ' ') + "b";
        QTest::newRow("tab after colour") << ESC + "[31m\tx" << dark
                                          << span("color:#cd3131") + QString(8, ' ') + "x";
        QTest::newRow("escaping") << "x < y & z" << dark << "x &lt; y &amp; z";
        QTest::newRow("blanks kept") << "  a  b  " << dark << "  a  b  ";
        // Only sequences ending in "m" become styles; this one stays in the text.
        QTest::newRow("other escape kept") << ESC + "[2J" << dark << ESC + "[2J";
    }

    void renders_sgr_sequences()
    {
        QFETCH(QString, text);
        QFETCH(QString, theme);
        QFETCH(QString, html);
        const ThemeRecord* record = terminal::THEMES().find(theme);
        // Stops the row on an unknown theme name, before the pointer is used.
        QVERIFY(record);
        QCOMPARE(ansi::to_html(text, record->ansi, record->fg, record->bg), fragment(html));
    }

    void short_palette_never_reads_past_its_end()
    {
        // 35 asks for entry 5 and 97 for entry 15 of a palette with one entry, so both come from
        // fixed colours instead.
        const QString html = ansi::to_html(ESC + "[35;97m", {QStringLiteral("#111111")}, "#fff", "#000");
        QCOMPARE(html, fragment(span("color:#bc3fbc;color:#ffffff")));
    }

    void xterm_colours_data()
    {
        QTest::addColumn<long long>("index");
        QTest::addColumn<QString>("colour");
        // The rows take the edges of each range: 0 and 15 for the standard colours, 16 and 231 for
        // the cube, 232 and 255 for the greys, where 8 + 10×23 = 238 is ee in hex.
        QTest::newRow("0") << 0LL << "#000000";
        QTest::newRow("15") << 15LL << "#ffffff";
        QTest::newRow("16") << 16LL << "#000000";
        QTest::newRow("196") << 196LL << "#ff0000";
        QTest::newRow("231") << 231LL << "#ffffff";
        QTest::newRow("232") << 232LL << "#080808";
        QTest::newRow("255") << 255LL << "#eeeeee";
        // Both sides of the valid range, −1 and 256, give white.
        QTest::newRow("negative") << -1LL << "#ffffff";
        QTest::newRow("256") << 256LL << "#ffffff";
    }

    void xterm_colours()
    {
        QFETCH(long long, index);
        QFETCH(QString, colour);
        QCOMPARE(ansi::xterm_colour(index), colour);
    }

    void expands_tabs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded");
        // Tabs stop at multiples of 8: from column 5 that takes 3 blanks, and from column 8,
        // already a stop, a full 8.
        QTest::newRow("column 0") << "\tx" << "        x";
        QTest::newRow("column 5") << "abcde\tx" << "abcde   x";
        QTest::newRow("column 8") << "abcdefgh\tx" << "abcdefgh        x";
        QTest::newRow("line feed resets") << "abc\nd\tx" << "abc\nd       x";
        QTest::newRow("colour takes no column") << ESC + "[31mab\tx" << ESC + "[31mab      x";
        // After this sequence the tab stays, unlike after the colour sequence in the row above.
        QTest::newRow("piece starting with ESC [ keeps tabs") << ESC + "[2J\tx" << ESC + "[2J\tx";
    }

    void expands_tabs()
    {
        QFETCH(QString, text);
        QFETCH(QString, expanded);
        QCOMPARE(ansi::expand_tabs(text), expanded);
    }

    void built_in_themes_are_complete()
    {
        const QStringList names = {"Quillbarrow Dark", "XTerm", "Solarized Dark", "Ubuntu", "PowerShell"};
        // Compares the order of the names as well as the names.
        QCOMPARE(terminal::THEMES().keys(), names);
        for (const auto& [name, theme] : terminal::THEMES().items()) {
            // Entries 0 to 7 serve the normal colours and 8 to 15 the bright ones.
            QCOMPARE(theme.ansi.size(), 16);
            for (const QString& colour : theme.ansi)
                QVERIFY2(terminal::is_valid_colour(colour), qPrintable(name + ": " + colour));
        }
        QCOMPARE(palette_of("Quillbarrow Dark"), ansi::standard_colours());
        QCOMPARE(palette_of("Ubuntu").at(9), QStringLiteral("#ef2929"));
        QCOMPARE(palette_of("PowerShell").at(4), QStringLiteral("#000080"));
        QCOMPARE(terminal::THEMES().find("Solarized Dark")->bg, QStringLiteral("#002b36"));
        QCOMPARE(terminal::THEMES().find("Ubuntu")->bg, QStringLiteral("#300a24"));
    }
};

DIRSCOPE_TEST_MAIN(TestAnsiRenderer)
#include "tst_ansi_renderer.moc"
