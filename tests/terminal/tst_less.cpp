/*
 * Tests the terminal's less command by running it against a recording session, by driving its
 * window directly, and by typing pipelines into a real session. The window's dialog would wait for
 * a user, so PagerUser stands in through the prompter's dialog hook: it notes the title and text,
 * presses the close button and hands back the result. It has to exist before a command runs. A
 * case then compares the printed output with the windows recorded, so an error that also opened a
 * window fails.
 */
#include "command_fixture.h"
#include "fake_terminal_prompter.h"
#include "long_text.h"
#include "recording_session.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/commands/less.h"
#include "terminal/editor/less_dialog.h"
#include "terminal/editor/long_line_edit.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QApplication>
#include <QScopeGuard>
#include <QPushButton>
#include <QScrollBar>

#include <sys/stat.h>

namespace {

// Records the pager windows the command opens, then closes each.
struct PagerUser {
    FakeTerminalPrompter prompter;
    // Both lists grow together, one entry for each window in the order opened, so the same index
    // in each means the same window.
    QStringList titles;
    QStringList contents;

    PagerUser()
    {
        // The handler keeps a pointer to this object, which must stay in place for as long as
        // dialogs can open.
        prompter.on_dialog = [this](QDialog& dialog) {
            // Casting to a reference throws std::bad_cast for a dialog of another type, so a wrong
            // window cannot pass unnoticed.
            auto& pager = dynamic_cast<LessDialog&>(dialog);
            titles.append(pager.windowTitle());
            contents.append(pager.text_edit->toPlainText());
            pager.btn_close->click();
            return pager.result();
        };
    }
};

} // namespace

// Qt Test calls a slot once for each row that the slot of the same name ending in _data adds.
class TestLess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runs_data()
    {
        QTest::addColumn<QStringList>("args");
        // Without a value nothing is piped in; a value, even an empty one, stands for a pipe.
        QTest::addColumn<std::optional<QString>>("piped");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("contents");

        const std::optional<QString> none;
        const QString version = QStringLiteral("less (Quillbarrow Terminal) 0.1.0");
        QTest::newRow("help") << QStringList{"--help"} << none
                              << "Usage: less [FILE]...\nOpposite of more\n\nOptions:\n"
                                 "  --version    output version information and exit\n"
                                 "  --help       display this help and exit"
                              << QStringList{} << QStringList{};
        QTest::newRow("version wins over help") << QStringList{"--help", "x", "--version"} << none << version
                                                << QStringList{} << QStringList{};
        // The file on disk holds "bee\r\none\rtwo\n": by the time the window's text is read back,
        // both CR LF and a lone CR have become one line feed.
        QTest::newRow("file") << QStringList{"b.txt"} << none << "" << QStringList{"less - b.txt"}
                              << QStringList{"bee\none\ntwo\n"};
        QTest::newRow("first operand only, options skipped")
            << QStringList{"-N", "b.txt", "c.txt"} << none << "" << QStringList{"less - b.txt"}
            << QStringList{"bee\none\ntwo\n"};
        // The path resolves through the folder sub, which must exist in the tree, but the title is
        // not shortened to b.txt.
        QTest::newRow("title is the operand as typed")
            << QStringList{"./sub/../b.txt"} << none << "" << QStringList{"less - ./sub/../b.txt"}
            << QStringList{"bee\none\ntwo\n"};
        QTest::newRow("empty file") << QStringList{"empty.txt"} << none << "" << QStringList{"less - empty.txt"}
                                    << QStringList{""};
        QTest::newRow("piped text") << QStringList{} << std::optional<QString>("a\nb") << ""
                                    << QStringList{"less - stdin"} << QStringList{"a\nb"};
        // The piped "a" ends without a line break and "see" still starts a new line. The two share
        // one window, titled after the pipe.
        QTest::newRow("piped text, then the file")
            << QStringList{"c.txt"} << std::optional<QString>("a") << "" << QStringList{"less - stdin"}
            << QStringList{"a\nsee"};
        QTest::newRow("colour sequences stay characters")
            << QStringList{} << std::optional<QString>("\x1b[31mred\x1b[0m <b>") << ""
            << QStringList{"less - stdin"} << QStringList{"\x1b[31mred\x1b[0m <b>"};
        QTest::newRow("undecodable bytes") << QStringList{"bad.txt"} << none << ""
                                           << QStringList{"less - bad.txt"} << QStringList{QStringLiteral(u"x\uFFFDy")};
        // The error wins over the pipe: the piped "a" is not shown in any window.
        QTest::newRow("missing file, even with piped text")
            << QStringList{"missing.txt"} << std::optional<QString>("a") << "less: missing.txt: No such file or directory"
            << QStringList{} << QStringList{};
        QTest::newRow("folder") << QStringList{"sub"} << none << "less: sub: Is a directory" << QStringList{}
                                << QStringList{};
        // Opening a FIFO for reading normally blocks until a writer comes, so the type has to be
        // looked at before the file is opened, or this row could hang.
        QTest::newRow("pipe") << QStringList{"fifo"} << none << "less: fifo: Not a regular file" << QStringList{}
                              << QStringList{};
        // A word ending in "/" or "/." names a folder, never the file.
        for (const char* word : {"b.txt/", "b.txt/."})
            QTest::addRow("%s", word) << QStringList{word} << none << QString("less: %1: Not a directory").arg(word)
                                      << QStringList{} << QStringList{};
        QTest::newRow("nothing") << QStringList{} << none << "less: missing filename" << QStringList{}
                                 << QStringList{};
        QTest::newRow("empty piped text") << QStringList{"-N"} << std::optional<QString>("")
                                          << "less: missing filename" << QStringList{} << QStringList{};
        QTest::newRow("empty operand") << QStringList{""} << none << "less: missing filename" << QStringList{}
                                       << QStringList{};
    }

    void runs()
    {
        QFETCH(QStringList, args);
        QFETCH(std::optional<QString>, piped);
        QFETCH(QString, output);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, contents);
        TempTree tree;
        command_fixture::build(tree, {"b.txt=bee\r\none\rtwo\n", "c.txt=see", "empty.txt", "sub/"});
        // The byte 0xFF occurs in no valid UTF-8, so the window shows U+FFFD in its place.
        tree.write_file("bad.txt", QByteArray("x\xFFy"));
        QCOMPARE(::mkfifo(QFile::encodeName(tree.path("fifo")).constData(), 0600), 0);
        RecordingSession session(tree.root());
        session.set_stdin(piped);
        PagerUser user;
        LessCommand less;
        QCOMPARE(command_fixture::run(less, session, args), output);
        // Comparing whole lists checks the number of windows too: a second window for c.txt would
        // fail the row with two operands.
        QCOMPARE(user.titles, titles);
        QCOMPARE(user.contents, contents);
    }

    void window_parts()
    {
        // The file manager's own sheet names a font for every widget; the
        // pager keeps its fixed-pitch one all the same.
        qApp->setStyleSheet(QStringLiteral("QWidget { font-family: Arial; font-size: 14px; }"));
        // A failed check returns from the slot early, and the style sheet belongs to the whole
        // application. The guard resets it on that path too, so later tests do not inherit it.
        const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        LessDialog pager(QStringLiteral("notes.txt"), QStringLiteral("<i>x</i>"));
        // Style sheet fonts are applied when a widget is polished, which normally waits until it
        // is shown. Without these calls the font checks could pass before the sheet had any
        // effect.
        pager.ensurePolished();
        pager.text_edit->ensurePolished();
        QCOMPARE(pager.windowTitle(), QStringLiteral("less - notes.txt"));
        QCOMPARE(pager.size(), QSize(800, 600));
        QVERIFY(pager.text_edit->isReadOnly());
        QCOMPARE(pager.text_edit->toPlainText(), QStringLiteral("<i>x</i>"));
        // family() gives the family asked for, not the one the system matched, so Consolas need
        // not be installed.
        QCOMPARE(pager.text_edit->font().family(), QStringLiteral("Consolas"));
        // A font sized in pixels reports a point size of -1, so the sheet's 14px would fail here.
        QCOMPARE(pager.text_edit->font().pointSize(), 12);
        QCOMPARE(pager.btn_close->text(), QStringLiteral("Quit (q)"));
        pager.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pager));
        // The q in the label is no shortcut.
        QTest::keyClick(&pager, Qt::Key_Q);
        QVERIFY(pager.isVisible());
        pager.btn_close->click();
        QVERIFY(!pager.isVisible());
        QCOMPARE(pager.result(), int(QDialog::Accepted));
    }

    void moves_through_a_large_text_at_once_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("modifier");
        QString lines;
        // Each line has 20 characters plus its digits, 488,890 in all, far above the layout limit
        // the test sets.
        for (int i = 0; i < 20000; ++i)
            lines += QStringLiteral("line %1 of a long log\n").arg(i);
        const QString line = long_text::minified_json(2 << 20);
        const int ctrl = Qt::ControlModifier;
        const int none = Qt::NoModifier;
        QTest::newRow("20,000 lines, Ctrl+End") << lines << ctrl;
        // End without Ctrl is also expected to reach the end of the text, not just the end of the
        // first line.
        QTest::newRow("20,000 lines, End") << lines << none;
        QTest::newRow("one line of 2 MB without a blank, Ctrl+End") << line << ctrl;
        QTest::newRow("one line of 2 MB without a blank, End") << line << none;
    }

    void moves_through_a_large_text_at_once()
    {
        QFETCH(QString, content);
        QFETCH(int, modifier);
        LessDialog pager(QStringLiteral("big.txt"), content);
        pager.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pager));
        auto* view = pager.text_edit;
        QScrollBar* bar = view->verticalScrollBar();
        // The view lays out what it shows, not the text before it: a few
        // screenfuls at most.
        const qsizetype shown_at_most = 64 * 1024;

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(view, Qt::Key_End, Qt::KeyboardModifiers(modifier));
        QVERIFY(long_text::laid_out_characters(*view->document()) < shown_at_most);
        // Without a range to scroll, the next comparison would pass as 0 against 0.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        // The bar being at its maximum does not prove that the last character is visible. A
        // separate cursor finds its place without moving the view's own.
        QVERIFY(view->viewport()->rect().contains(view->cursorRect(end).center()));

        QTest::keyClick(view, Qt::Key_PageUp);
        QVERIFY(bar->value() < bar->maximum());
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        QVERIFY(long_text::laid_out_characters(*view->document()) < shown_at_most);

        // The key goes to the text view, so it has to travel on to the dialog. Escape rejects,
        // while the button accepts.
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!pager.isVisible());
        QCOMPARE(pager.result(), int(QDialog::Rejected));
    }

    void session_pipes_into_it()
    {
        TempTree tree;
        command_fixture::build(tree, {"a.txt=one\ntwo"});
        TerminalSession session(nullptr, tree.root());
        PagerUser user;
        // The same pipeline runs twice, so text left over from the first run would show up in the
        // second window.
        QCOMPARE(run_lines(session, {QStringLiteral("cat a.txt | less"), QStringLiteral("cat a.txt | less")}),
                 QString());
        QCOMPARE(user.titles, (QStringList{"less - stdin", "less - stdin"}));
        QCOMPARE(user.contents, (QStringList{"one\ntwo", "one\ntwo"}));
    }
};

DIRSCOPE_TEST_MAIN(TestLess)
#include "tst_less.moc"
