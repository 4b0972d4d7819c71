#include "terminal/editor/json_highlighter.h"
#include "terminal/editor/long_line_edit.h"
#include "terminal/editor/python_highlighter.h"
#include "terminal/editor/rule_highlighter.h"
#include "terminal/editor/shell_highlighter.h"
#include "test_env.h"

#include <QApplication>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <memory>

// Declared apart from its bodies: the raw strings of the tables below are
// more than moc's own scanner reads.
class TestHighlighters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colours_data();
    void colours();
    void editing_recolours_the_lines_after();
    void long_line_is_left_plain_data();
    void long_line_is_left_plain();
    void large_document_is_coloured_in_steps_data();
    void large_document_is_coloured_in_steps();
    void edit_recolours_the_rest_in_steps_data();
    void edit_recolours_the_rest_in_steps();
};

namespace {

// One letter per colour, so a line's expected colours read as a second
// line of text under it. "." is a character no rule coloured (a blank
// stays a blank).
const QList<std::pair<QChar, QString>> LETTERS = {
    {u'i', "#9cdcfe"}, // identifiers, keys, variables
    {u'k', "#c586c0"}, // control-flow keywords, shell keywords
    {u's', "#569cd6"}, // storage words, constants, builtins
    {u'f', "#dcdcaa"}, // calls, decorators
    {u'c', "#4ec9b0"}, // capitalised names
    {u'w', "#ffffff"}, // upper-case names, module names
    {u'"', "#ce9178"}, // strings
    {u'#', "#6a9955"}, // comments
    {u'n', "#b5cea8"}, // numbers
    {u'1', "#ffd700"}, // bracket colours by depth
    {u'2', "#da70d6"},
    {u'3', "#179fff"},
};

QChar letter_of(const QColor& colour)
{
    for (const auto& [letter, name] : LETTERS) {
        if (colour.name() == name)
            return letter;
    }
    return u'?';
}

// A highlighter of `kind` attached to `document`, as the editor attaches
// one to the text it has loaded: the event loop colours the lines, a few
// at a time, and is let run here until the last line is coloured (its
// state set); edits after it are coloured at once. (A document tells of
// edits only once it has a layout, as every shown one has.)
std::unique_ptr<QSyntaxHighlighter> make_highlighter(const QString& kind, QTextDocument* document)
{
    document->documentLayout();
    std::unique_ptr<QSyntaxHighlighter> highlighter;
    if (kind == QLatin1String("python"))
        highlighter = std::make_unique<PythonHighlighter>(document);
    else if (kind == QLatin1String("json"))
        highlighter = std::make_unique<JsonHighlighter>(document);
    else
        highlighter = std::make_unique<ShellHighlighter>(document);
    if (!QTest::qWaitFor([document] { return document->lastBlock().userState() >= 0; }, 60000))
        qWarning("the highlighter never reached the last line");
    return highlighter;
}

// The colour letters of one block, one per UTF-16 unit.
QString colours_of(const QTextBlock& block)
{
    // Uncoloured blanks stay blanks, so the letters line up with the text.
    QString letters = block.text();
    for (QChar& c : letters)
        c = c == u' ' ? u' ' : u'.';
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (!range.format.hasProperty(QTextFormat::ForegroundBrush))
            continue;
        for (int i = range.start; i < range.start + range.length && i < letters.size(); ++i)
            letters[i] = letter_of(range.format.foreground().color());
    }
    return letters;
}

// The colour letters and end state of every line of `document`.
QStringList colouring_of(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.append(colours_of(block) + QLatin1Char(' ') + QString::number(block.userState()));
    return lines;
}

// The colouring of `text` by a highlighter of `kind` that colours it
// whole, at once.
QStringList coloured_whole(const QString& kind, const QString& text)
{
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    document.setPlainText(text);
    std::unique_ptr<QSyntaxHighlighter> highlighter;
    if (kind == QLatin1String("python"))
        highlighter = std::make_unique<PythonHighlighter>();
    else
        highlighter = std::make_unique<JsonHighlighter>();
    highlighter->setDocument(&document);
    highlighter->rehighlight();
    return colouring_of(document);
}

} // namespace

void TestHighlighters::colours_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("lines");
    // Per line: its colour letters, a blank, and its final block state.
    QTest::addColumn<QStringList>("expected");

    // Python
    QTest::newRow("py triple string on one line")
        << "python" << QStringList{R"(doc = """a "b" c""")"} << QStringList{R"(iii . """"""""""""" 0)"};
    QTest::newRow("py triple string over lines")
        << "python" << QStringList{R"(x = """open)", "if 42 else", R"(end""" + 1)", "y"}
        << QStringList{R"(i . """"""" 1)", R"("""""""""" 1)", R"("""""" . n 0)", "i 0"};
    QTest::newRow("py apostrophes inside a double-quoted string")
        << "python" << QStringList{R"(s = """ ''' )", "'''", R"(""")"}
        << QStringList{R"(i . """""""" 1)", R"(""" 1)", R"(""" 0)"};
    QTest::newRow("py closed then opened on one line")
        << "python" << QStringList{R"(a = '''x''' + """y)"} << QStringList{R"(i . """"""" . """" 1)"};
    QTest::newRow("py continued string closed at the start")
        << "python" << QStringList{R"(""")", R"("""x = 1)"} << QStringList{R"(""" 1)", R"("""i . n 0)"};
    QTest::newRow("py six quotes") << "python" << QStringList{R"("""""")"} << QStringList{R"("""""" 0)"};
    QTest::newRow("py delimiter in a comment")
        << "python" << QStringList{R"(# note """ more)", "still"}
        << QStringList{R"(#######"""""""" 1)", R"(""""" 1)"};
    QTest::newRow("py keyword before a parenthesis")
        << "python" << QStringList{"if (x): return"} << QStringList{"ff .i.. kkkkkk 0"};
    QTest::newRow("py capitalised call, upper names, constants")
        << "python" << QStringList{"Foo() + MAX + A + _ + True + None + self"}
        << QStringList{"ccc.. . www . w . w . ssss . ssss . ssss 0"};
    QTest::newRow("py digits in a string and a comment")
        << "python" << QStringList{R"(s = "a 1" # 7)"} << QStringList{R"(i . """n" ##n 0)"};
    QTest::newRow("py import in a comment")
        << "python" << QStringList{"# import os.path x"} << QStringList{"#########wwwwwww## 0"};
    QTest::newRow("py hash inside a string")
        << "python" << QStringList{R"(s = "a#b 9" + c)"} << QStringList{R"(i . ""###n##### 0)"};
    QTest::newRow("py backslash does not protect a quote")
        << "python" << QStringList{R"(x = "a\"b")"} << QStringList{R"(i . """"i. 0)"};
    QTest::newRow("py decorator and definition")
        << "python" << QStringList{"@cached def run(a):"} << QStringList{"fffffff sss fff.i.. 0"};
    QTest::newRow("py relative import")
        << "python" << QStringList{"from .pkg import name"} << QStringList{"kkkk wwww kkkkkk wwww 0"};
    QTest::newRow("py numbers")
        << "python" << QStringList{"007 + 1.5 + a1"} << QStringList{"nnn . nnn . ii 0"};
    QTest::newRow("py unclosed quote") << "python" << QStringList{R"(s = "abc)"} << QStringList{R"(i . .iii 0)"};
    QTest::newRow("py beyond the basic plane shifts nothing")
        << "python" << QStringList{QStringLiteral(u"s = \"\U0001F600\" + x1")}
        << QStringList{R"(i . """" . ii 0)"};

    // JSON
    QTest::newRow("json nesting on one line")
        << "json" << QStringList{R"({"a": [1, {"b": 2}]})"} << QStringList{R"(1iii. 2n. 3iii. n321 0)"};
    QTest::newRow("json nesting over lines")
        << "json" << QStringList{"{", R"(  "k": [)", R"(    {"o": {}},)", "  ]", "}"}
        << QStringList{"1 1", R"(  iii. 2 2)", R"(    3iii. 113. 2)", "  2 1", "1 0"};
    QTest::newRow("json closers without openers")
        << "json" << QStringList{"]} [}"} << QStringList{"11 11 0"};
    QTest::newRow("json brackets in a string")
        << "json" << QStringList{R"(["[not] {this}"])"} << QStringList{R"(1""""""""""""""1 0)"};
    QTest::newRow("json backslash outside a string")
        << "json" << QStringList{R"(\{ [)"} << QStringList{".. 1 1"};
    QTest::newRow("json key with blank before its colon")
        << "json" << QStringList{R"({"key" : "v"})"} << QStringList{R"(1iiiii . """1 0)"};
    QTest::newRow("json words and digits in a value, not in a key")
        << "json" << QStringList{R"({"null 1": "true 2"})"} << QStringList{R"(1iiiiiiii. "ssss"n"1 0)"};
    QTest::newRow("json numbers")
        << "json" << QStringList{"[-1, x-2, 1.5e10, 01]"} << QStringList{"1.n. .nn. nnnnnn. ..1 0"};
    QTest::newRow("json unclosed string")
        << "json" << QStringList{R"(["open {)", "]"} << QStringList{R"(1..... . 1)", "1 0"};

    // Shell
    QTest::newRow("sh echo with a variable and a comment")
        << "shell" << QStringList{R"(echo "hi $USER" # 2 more)"}
        << QStringList{R"(ssss """"iiiii" ##n##### )"};
    QTest::newRow("sh variables in single quotes and braces")
        << "shell" << QStringList{"x='$a' ${b_1}"} << QStringList{R"(.."ii" iiiiii )"};
    QTest::newRow("sh positional parameter") << "shell" << QStringList{"$1"} << QStringList{".n "};
    QTest::newRow("sh keywords between non-word characters")
        << "shell" << QStringList{"file-in-dir done.txt"} << QStringList{".....kk.... kkkk.... "};
    QTest::newRow("sh hash in a double-quoted string")
        << "shell" << QStringList{R"(a "b#c" d)"} << QStringList{R"(. ""##### )"};
    QTest::newRow("sh back-to-back single quotes and an escaped quote")
        << "shell" << QStringList{R"('a''b' "x\"y")"} << QStringList{R"("""""" """""" )"};
    QTest::newRow("sh unclosed quote carries nothing")
        << "shell" << QStringList{R"(echo "open)", "fi"} << QStringList{"ssss ..... ", "kk "};
}

void TestHighlighters::colours()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QTextDocument document;
    document.setPlainText(lines.join(QLatin1Char('\n')));
    const auto highlighter = make_highlighter(kind, &document);

    QStringList actual;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString row = colours_of(block) + QLatin1Char(' ');
        // The shell highlighter keeps no state.
        if (kind != QLatin1String("shell"))
            row += QString::number(block.userState());
        actual.append(row);
    }
    QCOMPARE(actual, expected);
}

void TestHighlighters::editing_recolours_the_lines_after()
{
    QTextDocument document;
    document.setPlainText(QStringLiteral("a = 1\nb = 2\nc = 3"));
    const auto highlighter = make_highlighter(QStringLiteral("python"), &document);
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("\"\"\""));
    QCOMPARE(colours_of(document.lastBlock()), QStringLiteral("\"\"\"\"\""));
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 3);
    cursor.removeSelectedText();
    QCOMPARE(colours_of(document.lastBlock()), QStringLiteral("i . n"));

    QTextDocument json;
    json.setPlainText(QStringLiteral("[\n[]"));
    const auto brackets = make_highlighter(QStringLiteral("json"), &json);
    QCOMPARE(colours_of(json.lastBlock()), QStringLiteral("22"));
    QTextCursor start(&json);
    start.deleteChar();
    QCOMPARE(colours_of(json.lastBlock()), QStringLiteral("11"));
}

void TestHighlighters::long_line_is_left_plain_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("lines");
    // The colour letters and final state of the line after the long one.
    QTest::addColumn<QString>("after");

    QTest::newRow("json: the depth passes through")
        << "json" << QStringList{"[", QString(R"({"a":[1,"]"]},)").repeated(1000), "]"} << "1 0";
    QTest::newRow("python") << "python" << QStringList{"x = 1", "y = '" + QString(5000, u'x') + "'", "z = 2"}
                            << "i . n 0";
    QTest::newRow("shell") << "shell" << QStringList{"echo", QString(5000, u'#'), "fi"} << "kk ";
}

void TestHighlighters::long_line_is_left_plain()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, lines);
    QFETCH(QString, after);
    LongLineEdit editor;
    editor.set_text(lines.join(QLatin1Char('\n')));
    QVERIFY(editor.document()->blockCount() > 3);
    const auto highlighter = make_highlighter(kind, editor.document());

    for (QTextBlock row = editor.document()->firstBlock().next(); row != editor.document()->lastBlock();
         row = row.next()) {
        QString plain = row.text();
        std::replace_if(plain.begin(), plain.end(), [](QChar c) { return c != u' '; }, u'.');
        QCOMPARE(colours_of(row), plain);
    }
    const QTextBlock last = editor.document()->lastBlock();
    QString actual = colours_of(last) + QLatin1Char(' ');
    if (kind != QLatin1String("shell"))
        actual += QString::number(last.userState());
    QCOMPARE(actual, after);
}

void TestHighlighters::large_document_is_coloured_in_steps_data()
{
    QTest::addColumn<bool>("close_the_string");
    QTest::addColumn<QString>("last_line");
    QTest::newRow("a string opened on the first line runs to the last") << false << QString(9, u'"');
    QTest::newRow("closed while colouring") << true << "i . nnnnn";
}

void TestHighlighters::large_document_is_coloured_in_steps()
{
    QFETCH(bool, close_the_string);
    QFETCH(QString, last_line);
    QStringList lines{QString(3, u'"')};
    for (int i = 0; i < 50000; ++i)
        lines.append(QStringLiteral("x = %1").arg(i));
    // Laid out as the editor lays out its text, a line at a time.
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    document.setPlainText(lines.join(QLatin1Char('\n')));
    PythonHighlighter highlighter(&document);

    // The event loop has its turn while the lines are being coloured: a
    // timer started now runs before the last line is.
    bool answered = false;
    QString last_then;
    QString second_then;
    QTimer turn;
    turn.setSingleShot(true);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        answered = true;
        last_then = colours_of(document.lastBlock());
        second_then = colours_of(document.firstBlock().next());
        if (close_the_string) {
            QTextCursor cursor(&document);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    });
    turn.start(0);
    QTRY_VERIFY(answered);
    QCOMPARE(second_then, QString(5, u'"'));
    QCOMPARE(last_then, QStringLiteral(". . ....."));
    QTRY_COMPARE_WITH_TIMEOUT(colours_of(document.lastBlock()), last_line, 60000);
    QCOMPARE(colours_of(document.findBlockByNumber(1)),
             close_the_string ? QStringLiteral("i . n") : QString(5, u'"'));
}

void TestHighlighters::edit_recolours_the_rest_in_steps_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    // Typed at the top, it changes the state every later line ends in.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("coloured_first");

    QTest::newRow("python, coloured") << "python" << "x = %1" << R"(""")" << true;
    QTest::newRow("json, coloured") << "json" << "[%1]," << "[" << true;
    QTest::newRow("python, just opened") << "python" << "x = %1" << R"(""")" << false;
}

// An edit that changes the state of every line after it colours about a
// step's worth of lines at once and hands the rest to the background
// colouring, which ends as a whole recolouring would; undo, redo and typing
// on the last line likewise.
void TestHighlighters::edit_recolours_the_rest_in_steps()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(QString, typed);
    QFETCH(bool, coloured_first);
    QStringList lines;
    // More than a slice of the background colouring colours.
    for (int i = 0; i < 20000; ++i)
        lines.append(line.arg(i));
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    document.setPlainText(lines.join(QLatin1Char('\n')));
    std::unique_ptr<RuleHighlighter> highlighter;
    if (kind == QLatin1String("python"))
        highlighter = std::make_unique<PythonHighlighter>(&document);
    else
        highlighter = std::make_unique<JsonHighlighter>(&document);
    const auto coloured = [&highlighter] {
        return QTest::qWaitFor([&highlighter] { return highlighter->all_lines_coloured(); }, 60000);
    };
    const auto as_coloured_whole = [&] {
        return colouring_of(document) == coloured_whole(kind, document.toPlainText());
    };

    if (coloured_first) {
        QVERIFY(coloured());
        QVERIFY(as_coloured_whole());
        const QStringList before = colouring_of(document);
        QTextCursor(&document).insertText(typed);
        const QStringList right_after = colouring_of(document);
        qsizetype recoloured = 0;
        for (qsizetype i = 0; i < before.size(); ++i)
            recoloured += right_after.at(i) != before.at(i);
        QVERIFY2(recoloured > 1 && recoloured <= 100, qPrintable(QString::number(recoloured)));
        QCOMPARE(right_after.last(), before.last());
        QVERIFY(!highlighter->all_lines_coloured());
        // The next edit, before the event loop has its turn, has a step of
        // its own: undone, the lines show as before.
        document.undo();
        QCOMPARE(colouring_of(document), before);
        document.redo();
        QCOMPARE(colouring_of(document), right_after);
    } else {
        // The first lines are coloured, the rest not reached yet.
        QVERIFY(QTest::qWaitFor([&document] { return document.firstBlock().userState() >= 0; }));
        QVERIFY(!highlighter->all_lines_coloured());
        QTextCursor(&document).insertText(typed);
    }
    QVERIFY(coloured());
    QVERIFY(as_coloured_whole());

    document.undo();
    QVERIFY(coloured());
    QVERIFY(as_coloured_whole());
    document.redo();
    QVERIFY(coloured());
    QVERIFY(as_coloured_whole());

    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.insertText(QLatin1Char('\n') + typed + QStringLiteral("\nx"));
    QVERIFY(highlighter->all_lines_coloured());
    QVERIFY(as_coloured_whole());
}

DIRSCOPE_TEST_MAIN(TestHighlighters)
#include "tst_highlighters.moc"
