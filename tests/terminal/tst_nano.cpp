/*
 * Runs the nano command on small throwaway trees and checks its answer, the bytes left on disk and
 * what the window showed. A test builds a tree, opens a session on it and declares an EditorUser,
 * which must exist before run() is called, since the editor window comes up inside that call. The
 * user's hook gets each dialog: an editor is recorded and handed to the test's act, while a
 * message box raised by a save inside act is recorded and answered from a list. What act sees is
 * copied to locals and compared after run() returns. A few tests build the dialog directly, and
 * the last goes through a whole TerminalSession.
 */
#include "command_fixture.h"
#include "failing_file_system.h"
#include "fake_terminal_prompter.h"
#include "carried_file.h"
#include "fs_fixture.h"
#include "listing_while_writing.h"
#include "long_text.h"
#include "other_user.h"
#include "recording_session.h"
#include "session_helpers.h"
#include "small_file_system.h"
#include "temp_tree.h"
#include "terminal/commands/nano.h"
#include "terminal/editor/code_editor.h"
#include "terminal/editor/nano_editor_dialog.h"
#include "terminal/editor/rule_highlighter.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSyntaxHighlighter>
#include <QTextEdit>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stands in for the user at the editor window the command opens: `act`
// works the window (and closes it, or leaves it open, which the command
// then sees as cancelled). Message boxes shown meanwhile are recorded and
// answered from `box_answers` (Cancel or OK when none is left).
struct EditorUser {
    FakeTerminalPrompter prompter;
    // Left empty, the window is recorded and nothing more; its result then stays at Rejected, the
    // value a QDialog starts with.
    std::function<void(NanoEditorDialog&)> act;
    // Taken from the front, one for each box, so the order here must be the order in which the
    // saves raise their boxes.
    QList<QMessageBox::StandardButton> box_answers;

    // What was seen, in order.
    QStringList titles;
    // The text as get_content() gives it before act has touched the window, so line ends already
    // read as a plain \n whatever the file holds.
    QStringList contents;
    QStringList boxes; // "title: text"
    // The button each box would press on Enter.
    QList<QMessageBox::StandardButton> defaults;

    // The hook captures this, so the object has to stay where it was built: the hook of a copy
    // would still fill the lists of the first one. The lists are not cleared between runs, which
    // lets one user serve several calls of run().
    EditorUser()
    {
        prompter.on_dialog = [this](QDialog& dialog) {
            // A message box is a QDialog too, so it has to be sorted out before the cast to the
            // editor type below.
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                boxes.append(box->windowTitle() + QStringLiteral(": ") + box->text());
                defaults.append(box->standardButton(box->defaultButton()));
                // button() gives null for a button the box does not have. The answer is used up
                // even so, and the box is then answered as if none had been listed.
                QAbstractButton* button = box_answers.isEmpty() ? nullptr : box->button(box_answers.takeFirst());
                // Cancel comes before OK, so a question with no listed answer is declined, while a
                // plain error box, which has no Cancel, is acknowledged.
                if (!button)
                    button = box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)
                                                              : box->button(QMessageBox::Ok);
                // click() ends the box as a real press would, and result() then holds the value of
                // the pressed button, the one exec() would have returned.
                button->click();
                return box->result();
            }
            // The cast is to a reference, so a dialog of any other kind throws std::bad_cast
            // instead of being passed over in silence.
            auto& editor = dynamic_cast<NanoEditorDialog&>(dialog);
            titles.append(editor.windowTitle());
            contents.append(editor.get_content());
            if (act)
                act(editor);
            return editor.result();
        };
    }
};

// The room the editor leaves left of its text for the gutter.
int left_margin(const CodeEditor& editor)
{
    // Both rectangles are in the editor's own coordinates. Measuring from contentsRect() leaves
    // the width of the frame out, so the difference is the gutter alone.
    return editor.viewport()->geometry().left() - editor.contentsRect().left();
}

// The cursor has to be moved first, since text goes in where it stands and Qt leaves it at the
// start of newly set text. The text goes in through the cursor, not as key events, so nothing that
// hangs on a key press takes part. An empty text changes nothing, which the rows for an unchanged
// file rely on.
void type_at_end(NanoEditorDialog& editor, const QString& text)
{
    editor.text_edit->moveCursor(QTextCursor::End);
    editor.text_edit->insertPlainText(text);
}

// Each call has a command object of its own, so two calls in one test share no more than the
// session, the tree and the stored settings. The window has come and gone by the time the output
// is returned.
QString run(RecordingSession& session, const QStringList& args)
{
    NanoCommand nano;
    return command_fixture::run(nano, session, args);
}

} // namespace

// Qt Test fills a table from the slot ending in _data and then calls the slot of the same name
// once for each row, so whatever a test declares locally is new in every row.
class TestNano : public QObject {
    Q_OBJECT

    TestUsers m_users;

private Q_SLOTS:
    // Qt Test calls this before each test function and each row. Without it a window size stored
    // by one test would be the starting size in the next. Both names must stay the same as those
    // window_geometry_is_remembered() reads with.
    void init()
    {
        QSettings(QStringLiteral("Quillbarrow LLC"), QStringLiteral("Terminal")).clear();
    }

    void answers_without_a_window_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("output");
        const QString version = QStringLiteral("nano (Quillbarrow Terminal) 0.1.18");
        QTest::newRow("version after the operand") << QStringList{"notes.txt", "--version"} << version;
        // The order of the two options does not matter: --help stands first here and the version
        // is still the answer.
        QTest::newRow("version wins over help") << QStringList{"--help", "--version"} << version;
        QTest::newRow("help") << QStringList{"--help"}
                              << "Usage: nano [FILE]\nSimple text editor\n\nOptions:\n"
                                 "  --version    output version information and exit\n"
                                 "  --help       display this help and exit";
        QTest::newRow("no operand") << QStringList{} << "nano: missing filename";
        QTest::newRow("empty operand") << QStringList{""} << "nano: missing filename";
        // The first operand decides. An empty one is not skipped in favour of the good name behind
        // it.
        QTest::newRow("empty operand first") << QStringList{"", "notes.txt"} << "nano: missing filename";
        // The word is taken as an option and not as a file name, which leaves no operand at all.
        QTest::newRow("options only") << QStringList{"-w"} << "nano: missing filename";
        QTest::newRow("folder") << QStringList{"sub"} << "nano: sub: Is a directory";
        // The link is followed before the type is judged, but the message still names the link as
        // it was typed.
        QTest::newRow("folder through a link") << QStringList{"sublink"} << "nano: sublink: Is a directory";
        QTest::newRow("pipe") << QStringList{"fifo"} << "nano: fifo: Not a regular file";
        // A word ending in "/" or "/." names a folder, never the file or a
        // new one.
        for (const char* word : {"notes.txt/", "notes.txt/.", "new/", "new/."})
            QTest::addRow("%s", word) << QStringList{word} << QString("nano: %1: Not a directory").arg(word);
    }

    void answers_without_a_window()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, output);
        TempTree tree;
        // In a fixture word "=" is followed by a file's text, a final "/" makes a folder, and "@"
        // makes a link to the name after it.
        command_fixture::build(tree, {"notes.txt=x", "sub/", "sublink@sub"});
        // No writer ever has this pipe open, so a plain blocking open for reading would hang the
        // test instead of failing it. The type has to be found out before such an open.
        QCOMPARE(::mkfifo(QFile::encodeName(tree.path("fifo")).constData(), 0600), 0);
        RecordingSession session(tree.root());
        EditorUser user;
        QCOMPARE(run(session, args), output);
        // One entry means the answer was given once and nothing else was put out beside it.
        QCOMPARE(session.captured().size(), 1);
        // The hook adds a title for every editor it is shown, so an empty list means that no
        // window came up.
        QVERIFY(user.titles.isEmpty());
    }

    void edits_the_first_operand_only()
    {
        TempTree tree;
        command_fixture::build(tree, {"notes.txt=line one\r\nline two\r\n", "other.txt=other"});
        RecordingSession session(tree.root());
        // Piped text is no input of nano.
        session.set_stdin(QStringLiteral("piped"));
        // There is no act, so the window counts as cancelled: the command prints nothing and the
        // file keeps its bytes.
        EditorUser user;
        QCOMPARE(run(session, {"-w", "-x", "notes.txt", "other.txt"}), QString());
        // A single title shows that other.txt got no window of its own, neither beside the first
        // nor after it.
        QCOMPARE(user.titles, QStringList{"nano - notes.txt"});
        // The CR LF ends of the file reach the editor as \n; the next check shows that the file
        // itself still has them.
        QCOMPARE(user.contents, QStringList{"line one\nline two\n"});
        QCOMPARE(tree.read_file("notes.txt"), QByteArray("line one\r\nline two\r\n"));
    }

    void saving_data()
    {
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<QString>("operand");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("new file") << QStringList{} << "new.txt" << "hello\nworld\n" << QByteArray("hello\nworld\n");
        // Saving an empty new file still makes it, so an empty text is not taken as nothing to do.
        QTest::newRow("new file, empty") << QStringList{} << "empty.txt" << "" << QByteArray("");
        QTest::newRow("unchanged CR LF file") << QStringList{"a.txt=x\r\ny\r\n"} << "a.txt" << ""
                                              << QByteArray("x\r\ny\r\n");
        QTest::newRow("LF file keeps LF") << QStringList{"a.txt=x\ny\n"} << "a.txt" << "z\n" << QByteArray("x\ny\nz\n");
        // "x\ry" loads as two lines. The typed "\nz" adds a third, and each break is written as
        // the file's own CR, giving "x\ry\rz".
        QTest::newRow("CR file keeps CR") << QStringList{"a.txt=x\ry"} << "a.txt" << "\nz" << QByteArray("x\ry\rz");
        // "x\r\n" loads as "x\n" with an empty last line. "y" goes on that line, and the result
        // ends in "y": no line end is added after the last line.
        QTest::newRow("CR LF file keeps CR LF") << QStringList{"a.txt=x\r\n"} << "a.txt" << "y" << QByteArray("x\r\ny");
        // The way through ".." is left as it was typed, in the answer as well as in the lookup.
        QTest::newRow("path into a folder") << QStringList{"sub/"} << "sub/../sub/n.py" << "1"
                                            << QByteArray("1");
        // QTextEdit::toPlainText() turns U+00A0 into a plain space, so a save built on it alone
        // would fail here. The expected literal is split before "b" because a hex escape would
        // otherwise swallow that letter as another digit.
        QTest::newRow("no-break space stays") << QStringList{QStringLiteral(u"a.txt=a\u00A0b")} << "a.txt" << "!"
                                              << QByteArray("a\xC2\xA0" "b!");
    }

    void saving()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QString, operand);
        QFETCH(QString, typed);
        QFETCH(QByteArray, written);
        TempTree tree;
        command_fixture::build(tree, fixture);
        RecordingSession session(tree.root());
        EditorUser user;
        user.act = [&](NanoEditorDialog& editor) {
            type_at_end(editor, typed);
            editor.btn_save->click();
        };
        // The answer quotes the operand as typed, not the path it leads to.
        QCOMPARE(run(session, {operand}), QStringLiteral("Saved ") + operand);
        QCOMPARE(tree.read_file(operand), written);
        // Text the editor can hold is saved without a question or a warning.
        QVERIFY(user.boxes.isEmpty());
    }

    // What the editor shows as a line break is saved as a line end, the
    // one the file uses: Shift+Return's line separator and a pasted
    // paragraph separator alike. Every other character stays as typed.
    void separators_are_saved_as_line_ends_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QStringList>("typed"); // Shift+Return between the parts
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("Shift+Return in a new file")
            << QByteArray() << QStringList{"a", "b"} << "" << QByteArray("a\nb");
        // The empty last part stands for a Shift+Return with nothing after it: "a", break, "b",
        // break. Behind "x\r\n" that gives "x\r\na\r\nb\r\n".
        QTest::newRow("Shift+Return in a CR LF file")
            << QByteArray("x\r\n") << QStringList{"a", "b", ""} << "" << QByteArray("x\r\na\r\nb\r\n");
        // Two characters that are easily confused go in together: U+00A0 must come out as its own
        // bytes C2 A0, U+2028 as the file's CR LF.
        QTest::newRow("pasted line separator, no-break space kept")
            << QByteArray("x\r\n") << QStringList{} << QStringLiteral(u"a\u00A0b\u2028c")
            << QByteArray("x\r\na\xC2\xA0" "b\r\nc");
        QTest::newRow("pasted paragraph separator") << QByteArray("x\r\n") << QStringList{}
                                                    << QStringLiteral(u"a\u2029b") << QByteArray("x\r\na\r\nb");
    }
    void separators_are_saved_as_line_ends()
    {
        QFETCH(QByteArray, original);
        QFETCH(QStringList, typed);
        QFETCH(QString, pasted);
        QFETCH(QByteArray, written);
        TempTree tree;
        // An empty original means that no file is made at all, so that row also shows which line
        // end a new file gets: a plain \n.
        if (!original.isEmpty())
            tree.write_file("f.txt", original);
        RecordingSession session(tree.root());
        EditorUser user;
        user.act = [&](NanoEditorDialog& editor) {
            editor.text_edit->moveCursor(QTextCursor::End);
            for (qsizetype i = 0; i < typed.size(); ++i) {
                // A break goes between two parts and not before the first, so three parts give two
                // breaks and a single part or an empty list gives none.
                if (i > 0)
                    QTest::keyClick(editor.text_edit, Qt::Key_Return, Qt::ShiftModifier);
                // Real key events are used here, unlike in type_at_end(), because it is the
                // editor's handling of Shift+Return that puts the separator in.
                QTest::keyClicks(editor.text_edit, typed.at(i));
            }
            editor.text_edit->insertPlainText(pasted);
            editor.btn_save->click();
        };
        QCOMPARE(run(session, {"f.txt"}), QStringLiteral("Saved f.txt"));
        QCOMPARE(tree.read_file("f.txt"), written);
        QVERIFY(user.boxes.isEmpty());
    }

    void keyboard_endings_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Ctrl+S saves") << int(Qt::Key_S) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Q cancels") << int(Qt::Key_Q) << int(Qt::ControlModifier) << false;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    }

    void keyboard_endings()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, saved);
        TempTree tree;
        RecordingSession session(tree.root());
        EditorUser user;
        user.act = [&](NanoEditorDialog& editor) {
            // Qt matches shortcuts in the active window, so the window is shown, activated and
            // given the focus before any key is sent.
            editor.show();
            QApplication::setActiveWindow(&editor);
            // A QVERIFY that fails inside act returns from act alone. The test is marked as
            // failed, but run() still finishes and the checks after it are still made.
            QVERIFY(QTest::qWaitForWindowActive(&editor));
            editor.text_edit->setFocus();
            QTest::keyClicks(editor.text_edit, QStringLiteral("typed"));
            QTest::keyClick(editor.text_edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            // Each of the keys closes the window, the saving one too, so "saved" is told apart by
            // the answer and the file below.
            QVERIFY(!editor.isVisible());
        };
        QCOMPARE(run(session, {"k.txt"}), saved ? QStringLiteral("Saved k.txt") : QString());
        // A cancelled new file is not made, not even as an empty one.
        QCOMPARE(tree.exists("k.txt"), saved);
        if (saved)
            QCOMPARE(tree.read_file("k.txt"), QByteArray("typed"));
    }

    void cancel_writes_nothing()
    {
        TempTree tree;
        command_fixture::build(tree, {"a.txt=old"});
        RecordingSession session(tree.root());
        EditorUser user;
        user.act = [](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral("new"));
            editor.btn_cancel->click();
        };
        QCOMPARE(run(session, {"missing.txt"}), QString());
        QCOMPARE(run(session, {"a.txt"}), QString());
        // missing.txt is not in the listing: opening a name that does not exist makes no file
        // until it is saved.
        QCOMPARE(tree.listing(), QStringList{"a.txt"});
        QCOMPARE(tree.read_file("a.txt"), QByteArray("old"));
    }

    // The folder "later" does not exist at first, so the first click fails. The same act then
    // makes the folder and clicks again, which works only if the window and its text outlived the
    // failure.
    void failed_save_keeps_the_text_in_the_window()
    {
        TempTree tree;
        RecordingSession session(tree.root());
        EditorUser user;
        bool open_after_failure = false;
        user.act = [&](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral("precious"));
            editor.btn_save->click();
            // Rejected is also the value before any click; what counts is that the failed save did
            // not turn it into Accepted.
            open_after_failure = editor.result() == QDialog::Rejected
                && editor.get_content() == QLatin1String("precious");
            // The user makes the folder and saves again.
            tree.make_dir("later");
            editor.btn_save->click();
        };
        const QString output = run(session, {"later/f.txt"});
        QVERIFY(open_after_failure);
        // Both attempts report, in the order they were made: first the error, then "Saved".
        const QStringList lines = output.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        // The prefix is 33 characters long, so a longer line means that a reason follows it. The
        // reason itself is left open, as its wording belongs to the system.
        QVERIFY2(lines.at(0).startsWith(QLatin1String("nano: error writing later/f.txt: "))
                     && lines.at(0).size() > 33,
                 qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("Saved later/f.txt"));
        // One box for two clicks: the second save, which worked, raised none.
        QCOMPARE(user.boxes.size(), 1);
        QVERIFY(user.boxes.first().startsWith(QLatin1String("Error: Failed to save later/f.txt: ")));
        QCOMPARE(tree.read_file("later/f.txt"), QByteArray("precious"));
    }

    // A save whose close fails leaves the old file whole and the text in
    // the window, and says why.
    void save_whose_close_fails_keeps_the_old_file()
    {
        TempTree tree;
        command_fixture::build(tree, {"a.txt=old"});
        RecordingSession session(tree.root());
        EditorUser user;
        bool open_after_failure = false;
        user.act = [&](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral(" and new"));
            // The failure is in force until act returns, so it covers the click. The error comes
            // after the data has been written, which means that a save that looked at its writes
            // alone would report success and lose the old text.
            const ScopedFailure close_fails(QStringLiteral("close_file"), tree.root() + "/", EDQUOT);
            editor.btn_save->click();
            open_after_failure = editor.result() == QDialog::Rejected && editor.get_content() == QLatin1String("old and new");
        };
        const QString reason = QString::fromLocal8Bit(std::strerror(EDQUOT));
        QCOMPARE(run(session, {"a.txt"}), "nano: error writing a.txt: " + reason);
        QVERIFY(open_after_failure);
        QCOMPARE(user.boxes, QStringList{"Error: Failed to save a.txt: " + reason});
        QCOMPARE(tree.read_file("a.txt"), QByteArray("old"));
        // The listing holds the one name, so the half-finished replacement was cleared away too.
        QCOMPARE(tree.listing(), QStringList{"a.txt"});
    }

    // Another user swaps the file for a link while it is being edited, or
    // plants one where a new file goes: the save is refused, the file the
    // link names is left alone, and the text stays in the window.
    void save_refuses_a_name_swapped_while_editing_data()
    {
        QTest::addColumn<bool>("was_there");
        QTest::newRow("file swapped for a link") << true;
        QTest::newRow("link planted where a new file goes") << false;
    }
    // A link that was there when the file was opened is followed, as
    // save_goes_through_a_link_and_keeps_the_mode() shows. Here the link turns up after the window
    // has opened, and writing through it would put the text into private.txt.
    void save_refuses_a_name_swapped_while_editing()
    {
        QFETCH(bool, was_there);
        TempTree tree;
        command_fixture::build(tree, {"private.txt=secret"});
        if (was_there)
            tree.write_file("f.txt", "old");
        RecordingSession session(tree.root());
        EditorUser user;
        bool text_kept = false;
        user.act = [&](NanoEditorDialog& editor) {
            // The first file is moved and not deleted, so the last check can show that it was not
            // written under its new name either.
            if (was_there)
                QVERIFY(QFile::rename(tree.path("f.txt"), tree.path("moved.txt")));
            QVERIFY(QFile::link(tree.path("private.txt"), tree.path("f.txt")));
            type_at_end(editor, QStringLiteral("new"));
            editor.btn_save->click();
            // The text is "oldnew" in one row and "new" in the other, so its end is what both have
            // in common.
            text_kept = editor.result() == QDialog::Rejected && editor.get_content().endsWith(QLatin1String("new"));
            editor.btn_cancel->click();
        };
        QCOMPARE(run(session, {"f.txt"}), QStringLiteral("nano: error writing f.txt: file changed while editing"));
        QVERIFY(text_kept);
        QCOMPARE(user.boxes, QStringList{"Error: Failed to save f.txt: file changed while editing"});
        QCOMPARE(tree.read_file("private.txt"), QByteArray("secret"));
        const QStringList listing = was_there ? QStringList{"f.txt", "moved.txt", "private.txt"}
                                              : QStringList{"f.txt", "private.txt"};
        QCOMPARE(tree.listing(), listing);
        if (was_there)
            QCOMPARE(tree.read_file("moved.txt"), QByteArray("old"));
    }

    void save_goes_through_a_link_and_keeps_the_mode_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::newRow("executable") << 0755u;
        // 0555 has no write bit even for the owner, so an ordinary user could not make this save;
        // the test skips the row for them.
        QTest::newRow("read-only, saved by root") << 0555u;
        // Linux drops the set-group-ID bit of a group-executable file when its owner is changed or
        // an ordinary user writes to it. A save has to end with the bit in place all the same.
        QTest::newRow("set-group-ID") << 02750u;
    }
    void save_goes_through_a_link_and_keeps_the_mode()
    {
        QFETCH(uint, mode);
        // 0200 is the owner's write bit. It is missing from 0555 and set in 0755 and 02750, so the
        // read-only row alone depends on being root.
        if (!(mode & 0200) && ::geteuid() != 0)
            QSKIP("only root may save a file its owner may not write");
        TempTree tree;
        command_fixture::build(tree, {"run.sh=echo\n", "link.sh@run.sh"});
        QCOMPARE(::chmod(QFile::encodeName(tree.path("run.sh")).constData(), mode), 0);
        RecordingSession session(tree.root());
        EditorUser user;
        user.act = [](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral("exit\n"));
            editor.btn_save->click();
        };
        QCOMPARE(run(session, {"link.sh"}), QStringLiteral("Saved link.sh"));
        // The name typed is still a link after the save, so it was the link's target that got the
        // text and not a new file put in the link's place.
        QVERIFY(QFileInfo(tree.path("link.sh")).isSymLink());
        QCOMPARE(tree.read_file("run.sh"), QByteArray("echo\nexit\n"));
        QVERIFY(QFile::permissions(tree.path("run.sh")) & QFile::ExeOwner);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(tree.path("run.sh")).constData(), &status), 0);
        // The mask drops the file type and keeps the twelve mode bits, so 02750 is compared with
        // its set-group-ID bit.
        QCOMPARE(status.st_mode & 07777, mode);
    }

    // A save keeps the file's ACL, attributes and mode; a file mounted on
    // its own name, which no replacement can take, is saved in place.
    void save_keeps_what_the_file_carries_data()
    {
        QTest::addColumn<bool>("bind_mounted");
        QTest::newRow("replaced") << false;
        QTest::newRow("bind-mounted") << true;
    }
    void save_keeps_what_the_file_carries()
    {
        QFETCH(bool, bind_mounted);
        TempTree tree;
        command_fixture::build(tree, {"work/f.txt=old", "mounted.txt=old"});
        // In the second row mounted.txt is laid over work/f.txt. A name that is a mount point
        // cannot be renamed over, so the save has to write into the file that is there.
        CarriedFile carried(tree.path(bind_mounted ? "mounted.txt" : "work/f.txt"),
                            bind_mounted ? tree.path("work/f.txt") : QString());
        if (carried.unusable())
            QSKIP(qPrintable(*carried.unusable()));
        // Makes sure that the file has an ACL before the save; otherwise the comparison afterwards
        // could pass with none on either side.
        QVERIFY(carried.has_acl());

        RecordingSession session(tree.path("work"));
        EditorUser user;
        user.act = [](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral(" and new"));
            editor.btn_save->click();
        };
        QCOMPARE(run(session, {"f.txt"}), QStringLiteral("Saved f.txt"));
        QCOMPARE(tree.read_file("work/f.txt"), QByteArray("old and new"));
        QVERIFY(carried.carried_by(tree.path("work/f.txt")));
        // The mount comes off before the listing is compared. mounted.txt is then read under its
        // own name, where the new text shows that the save reached the mounted file.
        carried.unmount();
        if (bind_mounted)
            QCOMPARE(tree.read_file("mounted.txt"), QByteArray("old and new"));
        QCOMPARE(tree.listing(), (QStringList{"mounted.txt", "work/", "work/f.txt"}));
    }

    // While the save is written nothing stands beside the file, so a kill
    // leaves the file as it was; where the file system cannot make a file
    // without a name, a hidden temporary one stands there meanwhile.
    void save_leaves_nothing_beside_the_file_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("file without a name") << true;
        QTest::newRow("file system without unnamed files") << false;
    }
    void save_leaves_nothing_beside_the_file()
    {
        QFETCH(bool, unnamed);
        TempTree tree;
        command_fixture::build(tree, {"a.txt=old"});
        RecordingSession session(tree.root());
        EditorUser user;
        // Empty until act has run, so a listing that was never taken is told apart from one that
        // holds no names.
        std::optional<QStringList> halfway;
        user.act = [&](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral(" and new"));
            // Stands before the click and lives until act ends, because the listing has to be
            // taken in the middle of the save and is read right after it.
            const ListingWhileWriting listing(tree.root(), unnamed ? ListingWhileWriting::UnnamedFiles::Made
                                                                   : ListingWhileWriting::UnnamedFiles::NotMade);
            editor.btn_save->click();
            halfway = listing.names();
        };
        QCOMPARE(run(session, {"a.txt"}), QStringLiteral("Saved a.txt"));
        QVERIFY(halfway);
        if (unnamed) {
            QCOMPARE(*halfway, QStringList{"a.txt"});
        } else {
            // The file and one temporary name. "." sorts before "a", so the hidden name is the
            // first of the two.
            QCOMPARE(halfway->size(), 2);
            QVERIFY2(halfway->first().startsWith(".a.txt.part-"), qPrintable(halfway->join(' ')));
        }
        QCOMPARE(tree.read_file("a.txt"), QByteArray("old and new"));
        // Whichever way the save went, the temporary name is gone once it is done.
        QCOMPARE(tree.listing(), QStringList{"a.txt"});
    }

    // Where no replacement file can be made (a folder the user may not
    // write) or it cannot keep the file's owner (a group the user is not
    // in), a file the user may write is saved in place.
    void save_where_no_replacement_can_be_made_data() { UnreplaceableFile::add_rows(); }
    void save_where_no_replacement_can_be_made()
    {
        const UnreplaceableFile file(m_users);
        REQUIRE_TEST_USER(file);
        const TestUser& user = file.user();
        TempTree tree;
        command_fixture::build(tree, {"work/f.txt=x\r\ny"});
        // Has to come after the tree is built, since it changes the file and its surroundings for
        // the case at hand.
        file.arrange(tree, "work/f.txt");
        const QByteArray path = QFile::encodeName(tree.path("work/f.txt"));

        RecordingSession session(tree.path("work"));
        EditorUser editor_user;
        editor_user.act = [](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral("\nz\n"));
            editor.btn_save->click();
        };
        QString output;
        {
            // The other user is in force for the run alone. The braces end it before the checks,
            // which read the tree with the test's own rights again.
            const ActingAs acting(user);
            output = run(session, {"f.txt"});
        }
        QCOMPARE(output, QStringLiteral("Saved f.txt"));
        // The file's one line end, in "x\r\ny", sets the style: the typed "\nz\n" becomes
        // "\r\nz\r\n".
        QCOMPARE(tree.read_file("work/f.txt"), QByteArray("x\r\ny\r\nz\r\n"));
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(after.st_uid, user.uid());
        // The group is the telling part: a new file made by this user could not be given a group
        // the user is not in.
        QCOMPARE(after.st_gid, file.group());
        QCOMPARE(after.st_mode & 07777, file.mode());
        QCOMPARE(tree.listing(), (QStringList{"work/", "work/f.txt"}));
    }

    // A file with two names stays one file: the save writes it in place,
    // so the other name sees the new text too.
    void save_keeps_a_file_with_two_names_one_file()
    {
        TempTree tree;
        command_fixture::build(tree, {"h1.txt=old\n"});
        QCOMPARE(::link(QFile::encodeName(tree.path("h1.txt")).constData(),
                        QFile::encodeName(tree.path("h2.txt")).constData()),
                 0);
        // The inode number tells the two ways of saving apart. A replacement would give h1.txt a
        // new inode and leave h2.txt on the old one with the old text.
        const ino_t inode = fs_fixture::status_of(tree.path("h1.txt")).st_ino;
        RecordingSession session(tree.root());
        EditorUser user;
        user.act = [](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral("new\n"));
            editor.btn_save->click();
        };
        QCOMPARE(run(session, {"h1.txt"}), QStringLiteral("Saved h1.txt"));
        QCOMPARE(tree.read_file("h2.txt"), QByteArray("old\nnew\n"));
        QCOMPARE(fs_fixture::status_of(tree.path("h1.txt")).st_ino, inode);
        QCOMPARE(fs_fixture::status_of(tree.path("h2.txt")).st_ino, inode);
        QCOMPARE(tree.listing(), (QStringList{"h1.txt", "h2.txt"}));
    }

    // The user's own file made read-only in the user's own folder is not
    // written by their save, however it would be written; the text stays
    // in the window. (Root may write any file: the test acts as another
    // user then.)
    void save_refuses_a_file_the_user_may_not_write_data()
    {
        QTest::addColumn<bool>("second_name");
        QTest::newRow("read-only file") << false;
        QTest::newRow("read-only file with a second name") << true;
    }
    // Renaming a new file over an old one needs write permission on the folder, not on the file.
    // The user owns the folder here, so a replacement would go through unless the save also looks
    // at the file's own permission. The second name covers the other way, writing in place.
    void save_refuses_a_file_the_user_may_not_write()
    {
        QFETCH(bool, second_name);
        const bool root = ::geteuid() == 0;
        if (root)
            REQUIRE_TEST_USER(m_users[0]);
        TempTree tree;
        command_fixture::build(tree, {"work/f.txt=old"});
        const QString path = tree.path("work/f.txt");
        if (second_name)
            QCOMPARE(::link(QFile::encodeName(path).constData(),
                            QFile::encodeName(tree.path("work/g.txt")).constData()),
                     0);
        if (root) {
            // Lets the other user pass through the root of the tree to the folder "work".
            QCOMPARE(::chmod(QFile::encodeName(tree.root()).constData(), 0755), 0);
            m_users[0].give(tree.path("work"));
            m_users[0].give(path);
        }
        // Comes after the file has been handed over and before its inode is noted, so the state
        // compared at the end is the one the editor finds.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        const ino_t inode = fs_fixture::status_of(path).st_ino;

        RecordingSession session(tree.path("work"));
        EditorUser user;
        bool text_kept = false;
        user.act = [&](NanoEditorDialog& editor) {
            type_at_end(editor, QStringLiteral(" and new"));
            editor.btn_save->click();
            // Had the save been accepted, the window would be closed already, so Cancel is clicked
            // only when the text was kept.
            text_kept = editor.result() != QDialog::Accepted && editor.get_content() == QLatin1String("old and new");
            if (text_kept)
                editor.btn_cancel->click();
        };
        QString output;
        {
            // An optional, because the identity changes only when the test runs as root; an
            // ordinary user is refused as themselves. Its end with the block gives the first
            // identity back.
            std::optional<ActingAs> acting;
            if (root)
                acting.emplace(m_users[0]);
            output = run(session, {"f.txt"});
        }
        const QString reason = QString::fromLocal8Bit(std::strerror(EACCES));
        QCOMPARE(output, "nano: error writing f.txt: " + reason);
        QVERIFY(text_kept);
        QCOMPARE(user.boxes, QStringList{"Error: Failed to save f.txt: " + reason});
        QCOMPARE(tree.read_file("work/f.txt"), QByteArray("old"));
        // The same inode as before: the file was not exchanged for another one with the same text.
        QCOMPARE(fs_fixture::status_of(path).st_ino, inode);
    }

    // Another program writes the file while it is open: the save asks
    // before writing over that change, not saving being the default, and
    // a declined save keeps the window open. A save of the unchanged text
    // asks too.
    void save_asks_before_writing_over_another_change_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QByteArray>("changed_to");
        // The other program leaves the modification time as it was.
        QTest::addColumn<bool>("same_time");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QByteArray>("written");

        const QByteArray appended("old\nappended\n");
        QTest::newRow("edited, line appended, not saved (the default)")
            << true << appended << false << false << appended;
        QTest::newRow("edited, line appended, saved") << true << appended << false << true << QByteArray("old\nmine\n");
        QTest::newRow("unchanged, line appended, not saved") << false << appended << false << false << appended;
        // The window's text wins as a whole. It was "old\n" when the file was opened, so the line
        // appended meanwhile is gone.
        QTest::newRow("unchanged, line appended, saved") << false << appended << false << true << QByteArray("old\n");
        // "OLD\n" has 4 bytes like "old\n", so the size gives nothing away and the modification
        // time alone shows the change.
        QTest::newRow("only the time differs, not saved")
            << true << QByteArray("OLD\n") << false << false << QByteArray("OLD\n");
        // The time is put back to what it was, but 4 bytes have become 13, so here the size alone
        // shows the change.
        QTest::newRow("only the size differs, saved") << true << appended << true << true << QByteArray("old\nmine\n");
    }
    void save_asks_before_writing_over_another_change()
    {
        QFETCH(bool, edit);
        QFETCH(QByteArray, changed_to);
        QFETCH(bool, same_time);
        QFETCH(bool, saved);
        QFETCH(QByteArray, written);
        TempTree tree;
        tree.write_file("f.txt", "old\n");
        const QString path = tree.path("f.txt");
        // Taken before the window opens, so it holds the times the file has when the editor reads
        // it.
        const struct stat before = fs_fixture::status_of(path);
        RecordingSession session(tree.root());
        EditorUser user;
        // With no answer listed the hook falls back to Cancel. That is a choice of the hook; that
        // the box itself offers Cancel on Enter is checked separately below.
        if (saved)
            user.box_answers = {QMessageBox::Save};
        bool still_open = false;
        user.act = [&](NanoEditorDialog& editor) {
            if (edit)
                type_at_end(editor, QStringLiteral("mine\n"));
            // The other program writes the file itself, not a new one.
            QFile other(path);
            // Opening for writing empties the same file and keeps its inode, so comparing inodes
            // would not show this change.
            QVERIFY(other.open(QIODevice::WriteOnly));
            QCOMPARE(other.write(changed_to), changed_to.size());
            other.close();
            // The first entry is the access time, the second the modification time. The new time
            // is set an hour back, 3600 seconds, so the difference does not hang on how fast the
            // test runs, and a check for a newer time alone would miss it.
            const timespec times[2] = {before.st_atim,
                                       same_time ? before.st_mtim : timespec{before.st_mtim.tv_sec - 3600, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            editor.btn_save->click();
            still_open = editor.result() != QDialog::Accepted;
            if (still_open)
                editor.btn_cancel->click();
        };
        QCOMPARE(run(session, {"f.txt"}), saved ? QStringLiteral("Saved f.txt") : QString());
        QCOMPARE(still_open, !saved);
        // One question for one click, also in the rows where the text was not edited.
        QCOMPARE(user.boxes.size(), 1);
        QVERIFY2(user.boxes.first().startsWith(QLatin1String("Save: f.txt was changed by another program")),
                 qPrintable(user.boxes.first()));
        QCOMPARE(user.defaults, QList<QMessageBox::StandardButton>{QMessageBox::Cancel});
        QCOMPARE(tree.read_file("f.txt"), written);
    }

    // The file is removed while it is open: the save makes it again, with
    // the text and the file's permission bits. Where its folder went too,
    // the save says why it cannot and the text stays in the window.
    void save_after_the_file_was_removed_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::newRow("file removed") << "work/rm1.txt";
        QTest::newRow("folder removed") << "work";
    }
    void save_after_the_file_was_removed()
    {
        QFETCH(QString, removed);
        const bool folder_removed = removed == QLatin1String("work");
        TempTree tree;
        command_fixture::build(tree, {"work/rm1.txt=old"});
        // 0640 differs from the 0644 a new file gets under the usual umask of 022, so finding it
        // after the save shows that the old bits were carried over.
        QCOMPARE(::chmod(QFile::encodeName(tree.path("work/rm1.txt")).constData(), 0640), 0);
        RecordingSession session(tree.root());
        EditorUser user;
        bool text_kept = false;
        user.act = [&](NanoEditorDialog& editor) {
            // Removed after the editor has read the file, so its text and mode can come only from
            // what was kept while it was open.
            QVERIFY(folder_removed ? QDir(tree.path(removed)).removeRecursively() : QFile::remove(tree.path(removed)));
            type_at_end(editor, QStringLiteral(" and new"));
            editor.btn_save->click();
            text_kept = editor.result() != QDialog::Accepted && editor.get_content() == QLatin1String("old and new");
            if (text_kept)
                editor.btn_cancel->click();
        };
        const QString output = run(session, {"work/rm1.txt"});
        if (folder_removed) {
            const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
            QCOMPARE(output, "nano: error writing work/rm1.txt: " + reason);
            QVERIFY(text_kept);
            QCOMPARE(user.boxes, QStringList{"Error: Failed to save work/rm1.txt: " + reason});
            QCOMPARE(tree.listing(), QStringList{});
        } else {
            QCOMPARE(output, QStringLiteral("Saved work/rm1.txt"));
            // A file that is gone is not treated as changed by another program: the save goes
            // ahead without the question.
            QVERIFY(user.boxes.isEmpty());
            QCOMPARE(tree.read_file("work/rm1.txt"), QByteArray("old and new"));
            QCOMPARE(fs_fixture::status_of(tree.path("work/rm1.txt")).st_mode & 07777, 0640u);
        }
    }

    void text_the_editor_cannot_keep_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QByteArray>("written");

        // E9 starts a sequence of three bytes in UTF-8, and the CR after it cannot continue one,
        // so the text does not decode.
        const QByteArray latin1("caf\xE9\r\n");
        const QList<QMessageBox::StandardButton> none;
        const QList<QMessageBox::StandardButton> yes{QMessageBox::Save};
        const QList<QMessageBox::StandardButton> no{QMessageBox::Cancel};
        QTest::newRow("undecodable, unchanged: written as it was") << latin1 << false << none << 0 << latin1;
        // The byte E9 was read as U+FFFD, which is EF BF BD in UTF-8. The "!" goes behind the last
        // line end, giving "caf", those three bytes, CR LF and "!".
        QTest::newRow("undecodable, edited, confirmed")
            << latin1 << true << yes << 1 << QByteArray("caf\xEF\xBF\xBD\r\n!");
        QTest::newRow("undecodable, edited, declined") << latin1 << true << no << 1 << latin1;
        // This is sound UTF-8, yet Qt's text document breaks a paragraph at U+2029 just as at \n,
        // so the editor cannot tell the two apart afterwards.
        const QByteArray separators = QStringLiteral(u"a\u2029b\n").toUtf8();
        QTest::newRow("paragraph separator, unchanged") << separators << false << none << 0 << separators;
        QTest::newRow("paragraph separator, edited, declined") << separators << true << no << 1 << separators;
        const QByteArray line_separator = QStringLiteral(u"a\u2028b\n").toUtf8();
        QTest::newRow("line separator, unchanged") << line_separator << false << none << 0 << line_separator;
        QTest::newRow("line separator, edited, confirmed: a line end")
            << line_separator << true << yes << 1 << QByteArray("a\nb\n!");
    }

    void text_the_editor_cannot_keep()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, edit);
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(int, questions);
        QFETCH(QByteArray, written);
        TempTree tree;
        tree.write_file("f.txt", bytes);
        RecordingSession session(tree.root());
        EditorUser user;
        user.box_answers = answers;
        bool still_open = false;
        user.act = [&](NanoEditorDialog& editor) {
            if (edit)
                type_at_end(editor, QStringLiteral("!"));
            editor.btn_save->click();
            // Declining leaves the window open; the user then cancels.
            still_open = editor.result() != QDialog::Accepted;
            if (still_open)
                editor.btn_cancel->click();
        };
        // Only the rows answering Cancel are declined. An empty list of answers belongs to rows in
        // which nothing is asked, and those are saved.
        const bool declined = answers == QList<QMessageBox::StandardButton>{QMessageBox::Cancel};
        QCOMPARE(run(session, {"f.txt"}), declined ? QString() : QStringLiteral("Saved f.txt"));
        QCOMPARE(still_open, declined);
        QCOMPARE(user.boxes.size(), questions);
        // The separator rows get the same wording as the undecodable ones, so one check serves
        // them all.
        if (questions)
            QVERIFY2(user.boxes.first().startsWith(QLatin1String("Save: f.txt holds bytes that are not UTF-8 text")),
                     qPrintable(user.boxes.first()));
        QCOMPARE(tree.read_file("f.txt"), written);
    }

    void highlighter_by_file_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("highlighter");
        QTest::newRow("python") << "script.py" << "PythonHighlighter";
        QTest::newRow("json") << "data.json" << "JsonHighlighter";
        QTest::newRow("sh") << "run.sh" << "ShellHighlighter";
        QTest::newRow("bash") << "run.bash" << "ShellHighlighter";
        QTest::newRow("zsh") << "run.zsh" << "ShellHighlighter";
        // The suffix is compared with its case, so ".PY" gets no colours.
        QTest::newRow("upper-case suffix") << "SCRIPT.PY" << "";
        QTest::newRow("text") << "notes.txt" << "";
        QTest::newRow("suffix at the very end only") << "script.py.bak" << "";
    }

    void highlighter_by_file_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, highlighter);
        NanoEditorDialog editor(QStringLiteral("/tmp/") + name, QStringLiteral("x"));
        // The class name comes from the meta-object, so the test need not know the highlighter
        // types. A null QString equals the empty one in the rows that expect none.
        QCOMPARE(editor.highlighter ? QString::fromLatin1(editor.highlighter->metaObject()->className()) : QString(),
                 highlighter);
        if (editor.highlighter)
            QCOMPARE(editor.highlighter->document(), editor.text_edit->document());
        // Automatic indenting goes with the highlighter: on for a file that has one, off for plain
        // text.
        QCOMPARE(editor.text_edit->auto_indent, !highlighter.isEmpty());
    }

    void font_comes_from_the_session_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("style_family");
        QTest::addColumn<QStringList>("families");
        // An empty family leaves the session's own list as it is, so this row tests the default.
        QTest::newRow("default list, quotes removed")
            << QString() << 12
            << "Consolas, Courier New, Menlo, DejaVu Sans Mono, Segoe UI Emoji, Apple Color Emoji, Noto Color "
               "Emoji, Monospace"
            << QStringList{"Consolas",         "Courier New",       "Menlo",           "DejaVu Sans Mono",
                           "Segoe UI Emoji",   "Apple Color Emoji", "Noto Color Emoji", "Monospace"};
        QTest::newRow("single-quoted family from the font menu")
            << "'Courier New'" << 15 << "Courier New" << QStringList{"Courier New"};
    }

    void font_comes_from_the_session()
    {
        QFETCH(QString, family);
        QFETCH(int, size);
        QFETCH(QString, style_family);
        QFETCH(QStringList, families);
        TempTree tree;
        RecordingSession session(tree.root());
        // The session hands out its theme as const. The test changes it in place, which has to
        // happen before run() opens the window that takes its font from it.
        auto& theme = const_cast<SessionTheme&>(session.current_theme());
        if (!family.isEmpty())
            theme.font_family = family;
        theme.font_size = size;
        EditorUser user;
        QString style;
        QFont font;
        int margin = 0;
        // act is the one place where the test has hold of the window, so style and font are copied
        // out for the checks that follow.
        user.act = [&](NanoEditorDialog& editor) {
            style = editor.text_edit->styleSheet();
            font = editor.text_edit->font();
            margin = left_margin(*editor.text_edit);
            // A new file has one line, so the gutter is 10 pixels plus the width of one digit.
            QCOMPARE(margin, 10 + editor.text_edit->fontMetrics().horizontalAdvance(QLatin1Char('9')));
        };
        run(session, {"f.txt"});
        QVERIFY2(style.contains(QStringLiteral("font-family: ") + style_family + QStringLiteral("; font-size: ")
                                + QString::number(size) + QStringLiteral("px;")),
                 qPrintable(style));
        // The comma-separated list has to arrive as separate names. Handed over as one string it
        // would be a single family that no system has.
        QCOMPARE(font.families(), families);
        QCOMPARE(font.pixelSize(), size);
    }

    void window_geometry_is_remembered()
    {
        TempTree tree;
        RecordingSession session(tree.root());
        EditorUser user;
        QList<QSize> sizes;
        // The size is noted before the window is resized, so each entry is the size it opened
        // with. Cancel is enough for the new size to be kept.
        user.act = [&](NanoEditorDialog& editor) {
            sizes.append(editor.size());
            editor.resize(700, 500);
            editor.btn_cancel->click();
        };
        run(session, {"a.txt"});
        QVERIFY(!QSettings(QStringLiteral("Quillbarrow LLC"), QStringLiteral("Terminal"))
                     .value(QStringLiteral("nano_geometry"))
                     .toByteArray()
                     .isEmpty());
        run(session, {"b.txt"});
        // 600 by 400 is the size with nothing stored, which init() has seen to; the second window
        // opens with the 700 by 500 the first one was left at.
        QCOMPARE(sizes, (QList<QSize>{QSize(600, 400), QSize(700, 500)}));
    }

    void long_line_takes_keys_at_once_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("lines");
        // 2 << 20 is 2097152, and the text is one line with no break in it, the hardest case for a
        // layout that works line by line.
        const QString line = long_text::minified_json(2 << 20);
        // A blank line, which takes no colour, after every two.
        QStringList short_lines;
        // The lines with i = 2, 5, 8 and so on are blank, so the colouring has to get past lines
        // in which it finds nothing to do.
        for (int i = 0; i < 50000; ++i)
            short_lines.append(i % 3 == 2 ? QString() : QStringLiteral("x = %1  # a comment").arg(i));
        // This row and the next hold the same text. Only the suffix differs, so a difference
        // between them comes from the colouring.
        QTest::newRow("plain") << "long.txt" << line << 1;
        QTest::newRow("coloured") << "long.json" << line << 1;
        QTest::newRow("many short lines, coloured") << "many.py" << short_lines.join(QLatin1Char('\n')) << 50000;
    }

    void long_line_takes_keys_at_once()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(int, lines);
        NanoEditorDialog editor(name, content);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        CodeEditor* text = editor.text_edit;
        text->setFocus();

        // "x" goes in at the start, Ctrl+End jumps to the end and "y" goes in there. Left then
        // steps back before the "y", and Backspace removes the last character of the content,
        // hence chopped(1) between the two letters below.
        QTest::keyClick(text, Qt::Key_X);
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_Y);
        QTest::keyClick(text, Qt::Key_Left);
        QTest::keyClick(text, Qt::Key_Backspace);
        QCOMPARE(editor.get_content(), QLatin1Char('x') + content.chopped(1) + QLatin1Char('y'));
        // The colouring goes on meanwhile; here it is let run to its end.
        if (const auto* colouring = qobject_cast<RuleHighlighter*>(editor.highlighter))
            QVERIFY(QTest::qWaitFor([colouring] { return colouring->all_lines_coloured(); }, 120000));
        // Each key, and the colouring of every line, laid out the part of
        // the text in view, not the text: the start and the end, a few
        // screenfuls at most.
        const QTextDocument& document = *text->document();
        // Whole lines that fit in the view, and one more for a line cut off at the edge.
        const int screenful = text->viewport()->height() / text->fontMetrics().lineSpacing() + 1;
        const int blocks = long_text::laid_out_blocks(document);
        // 65536 characters are about 3 per cent of the long line, so laying out the whole of it
        // even once would fail.
        QVERIFY(long_text::laid_out_characters(document) < 64 * 1024);
        // Two places were visited, the start and the end, which leaves two screenfuls for each.
        // The file with 50000 lines would go far past this if it were laid out in full.
        QVERIFY2(blocks <= 4 * screenful, qPrintable(QStringLiteral("%1 blocks laid out").arg(blocks)));
        // A number a line, a long line having one.
        QCOMPARE(text->lineNumberAreaWidth(),
                 10 + text->fontMetrics().horizontalAdvance(QLatin1Char('9')) * int(QString::number(lines).size()));
    }

    void window_parts()
    {
        NanoEditorDialog editor(QStringLiteral("/tmp/dir/notes.txt"));
        QCOMPARE(editor.windowTitle(), QStringLiteral("nano - notes.txt"));
        // Qt reads a single "&" in a button's text as the mark of a shortcut letter; the doubled
        // one shows as one "&".
        QCOMPARE(editor.btn_save->text(), QStringLiteral("Save && Close"));
        QCOMPARE(editor.btn_cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(editor.get_content(), QString());
        QVERIFY(editor.styleSheet().contains(QLatin1String("QDialog { background-color: #121212; color: #cccccc; }")));
    }

    void session_runs_it_from_a_pipe_and_the_menu()
    {
        TempTree tree;
        // The ";" in the last name would split a command line in two if the menu put the name
        // there without quoting it.
        command_fixture::build(tree, {"a.txt=piped", "b.txt=own", "x;y.txt=semi"});
        TerminalSession session(nullptr, tree.root());
        EditorUser user;
        // "piped" from a.txt goes to nano's input, and the window must still show "own", the text
        // of b.txt.
        run_lines(session, {QStringLiteral("cat a.txt | nano b.txt")});

        // The menu works on the selected text, so the screen is emptied first and the new output
        // flushed before selectAll(). Anything left over would become part of the name.
        session.clear_output();
        session.print_output(QStringLiteral("x;y.txt"));
        session.flush_output();
        session.output_area->selectAll();
        user.prompter.menu_choices = {QStringLiteral("Edit with nano")};
        session.show_context_menu(QPoint(3, 3));

        // The pipe's window comes first and the menu's second, both gathered by the one user, who
        // left each of them unsaved.
        QCOMPARE(user.titles, (QStringList{"nano - b.txt", "nano - x;y.txt"}));
        QCOMPARE(user.contents, (QStringList{"own", "semi"}));
    }
};

DIRSCOPE_TEST_MAIN(TestNano)
#include "tst_nano.moc"
