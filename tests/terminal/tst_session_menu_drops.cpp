/*
 * Drives a terminal session through its context menu, its paste action and file drops, then
 * compares the menu entries, the input line, the screen and the folder tree with what is expected.
 * Where files matter, a test builds a temporary tree, starts the session in it, puts a name on the
 * screen, selects it and opens the menu. A fake prompter stands in for the user: it keeps the
 * entries it was shown and picks the ones queued beforehand, so it has to exist and be filled
 * before the menu opens. Commands that must not really run are replaced in the session's registry
 * by recording ones.
 */
#include "command_fixture.h"
#include "fake_terminal_prompter.h"
#include "log_capture.h"
#include "opened_urls.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/session/terminal_session.h"
#include "terminal/widget/terminal_widget.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Shows `text` alone on the screen and selects all of it.
void select_output(TerminalSession& session, const QString& text)
{
    // The order matters. Clearing first leaves nothing but the new text for selectAll() to cover,
    // and printed text is buffered, so without the flush the selection would be made before the
    // text is in the area.
    session.clear_output();
    session.print_output(text);
    session.flush_output();
    session.output_area->selectAll();
}

// The menu's entries after the standard ones, separators as "-".
QStringList own_entries(const QStringList& menu)
{
    // indexOf() gives -1 for a missing entry, which max() lifts to 0, so 0 stands for "no Paste"
    // and the slice starts at "Clear" instead. With entries A, -, Paste, -, Clear the slice starts
    // at index 2; with A, -, Clear it also starts at 2, found through "Clear".
    const qsizetype paste_or_clear = std::max(menu.indexOf(QStringLiteral("Paste")), qsizetype(0));
    const qsizetype first = paste_or_clear > 0 ? paste_or_clear : menu.indexOf(QStringLiteral("Clear"));
    return menu.mid(first);
}

// Records the argument words of a command and what the session showed
// before it ran.
struct Recorder {
    // One list of words is appended per run, so the size of `calls` tells how often the command
    // ran and an entry tells how its line was split.
    QList<QStringList> calls;
    std::shared_ptr<ScriptedCommand> command(const QString& name)
    {
        // The lambda keeps a pointer to this Recorder, so the recorder must stay alive and in
        // place for as long as the session may run the command.
        return std::make_shared<ScriptedCommand>(
            name, [this](CommandSession&, const QStringList& args) { calls.append(args); });
    }
};

} // namespace

class TestSessionMenuDrops : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menu_entries_data()
    {
        // The three columns are independent inputs and result: clipboard text decides whether
        // "Paste" and its separator appear, and the selection decides whether a group for the
        // named file or folder follows "Open Folder".
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("entries");

        QTest::newRow("nothing selected, empty clipboard")
            << "" << "" << QStringList{"Clear", "-", "Open Folder"};
        QTest::newRow("clipboard text") << "x" << "" << QStringList{"Paste", "-", "Clear", "-", "Open Folder"};
        QTest::newRow("file name") << "" << "notes.txt"
                                   << QStringList{"Clear", "-", "Open Folder", "-", "Open 'notes.txt'",
                                                  "Edit with nano"};
        QTest::newRow("folder name") << "" << "sub"
                                     << QStringList{"Clear", "-", "Open Folder", "-", "Open 'sub'", "cd to 'sub'"};
        // The blanks and the line break around the name are dropped before the lookup, so the
        // entries read 'sub' and not '  sub'. A break between two names, as in the row "two lines
        // name nothing", is not trimmed away and matches no file.
        QTest::newRow("blanks and line break trimmed")
            << "" << "  sub\n" << QStringList{"Clear", "-", "Open Folder", "-", "Open 'sub'", "cd to 'sub'"};
        QTest::newRow("name with a blank as the screen shows it")
            << "" << "my file.txt"
            << QStringList{"Clear", "-", "Open Folder", "-", "Open 'my file.txt'", "Edit with nano"};
        QTest::newRow("two lines name nothing") << "" << "sub\nnotes.txt"
                                                << QStringList{"Clear", "-", "Open Folder"};
        QTest::newRow("missing name") << "" << "gone.txt" << QStringList{"Clear", "-", "Open Folder"};
        QTest::newRow("tilde is the home folder")
            << "" << "~" << QStringList{"Clear", "-", "Open Folder", "-", "Open '~'", "cd to '~'"};
    }

    void menu_entries()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, selection);
        QFETCH(QStringList, entries);
        TempTree tree;
        // A name ending in a slash becomes a folder, the others files. "gone.txt" is left out on
        // purpose, since one row selects a name that does not exist.
        command_fixture::build(tree, {"notes.txt", "my file.txt", "sub/"});
        TerminalSession session(nullptr, tree.root());
        Recorder nano;
        session.registry().register_command(nano.command(QStringLiteral("nano")));
        // The clipboard belongs to the application and outlives a row. It is set even when the
        // row's text is empty, or the "x" of an earlier row would bring up "Paste" here.
        QApplication::clipboard()->setText(clipboard);
        if (!selection.isEmpty())
            select_output(session, selection);

        FakeTerminalPrompter prompter;
        session.show_context_menu(QPoint(3, 3));
        QCOMPARE(prompter.menus.size(), 1);
        QCOMPARE(own_entries(prompter.menus.first()), entries);
        // The standard entries of a read-only text view come first.
        QVERIFY(prompter.menus.first().first() != QLatin1String("Clear"));
    }

    void selection_runs_the_command_with_one_word_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("command");
        // Both names hold characters that would split or redirect a command line. If the first
        // were pasted in bare, "a; touch pwned" would be read as two commands and leave a new file
        // in the tree.
        QTest::newRow("folder with a semicolon") << "a; touch pwned/" << "cd to 'a; touch pwned'" << "cd";
        QTest::newRow("file with shell syntax") << "x | y > z.txt" << "Edit with nano" << "nano";
    }

    void selection_runs_the_command_with_one_word()
    {
        QFETCH(QString, name);
        QFETCH(QString, entry);
        QFETCH(QString, command);
        TempTree tree;
        command_fixture::build(tree, {name});
        // The trailing slash only tells the fixture to make a folder. The screen shows the name
        // without it, so "a; touch pwned/" is selected as "a; touch pwned".
        const QString word = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
        TerminalSession session(nullptr, tree.root());
        Recorder recorder;
        session.registry().register_command(recorder.command(command));
        // Taken before the menu opens: a command started from the menu must not add an entry to
        // the history the user scrolls through.
        const int history = int(session.command_history.size());
        select_output(session, word);

        FakeTerminalPrompter prompter;
        prompter.menu_choices = {entry};
        session.show_context_menu(QPoint(3, 3));
        // Exactly one call with exactly one word shows that the blanks, the semicolon or the pipe
        // in the name did not split it. The unchanged listing below shows that no second command
        // touched the tree.
        QCOMPARE(recorder.calls, QList<QStringList>{QStringList{word}});
        QCOMPARE(tree.listing(), QStringList{name}); // nothing else ran
        QCOMPARE(session.command_history.size(), history);
        // The line is echoed after the prompt as if typed, with the name in double quotes. The
        // recording command prints nothing, so the screen ends right after the echo.
        QVERIFY(screen_text(session).endsWith(session.get_prompt_text() + QLatin1Char(' ') + command
                                              + QStringLiteral(" \"") + word + QStringLiteral("\"\n")));
    }

    // cd moves the session to the selected folder and echoes the line as cd
    // received it. The prompt shows the home folder as "~": a selected "~"
    // is the home, even beside a folder named "~".
    void cd_entry_moves_the_session_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("folder");
        QTest::newRow("a folder") << "sub" << "<tree>/sub";
        QTest::newRow("the home") << "~" << "<home>";
    }
    void cd_entry_moves_the_session()
    {
        QFETCH(QString, selected);
        QFETCH(QString, folder);
        TempTree tree;
        command_fixture::build(tree, {"sub/", "~/"});
        // The data rows cannot know the temporary root, so they carry placeholders that are filled
        // in here: "<tree>/sub" becomes the root followed by "/sub".
        folder.replace(QLatin1String("<tree>"), tree.root()).replace(QLatin1String("<home>"), QDir::homePath());
        TerminalSession session(nullptr, tree.root());
        select_output(session, selected);
        FakeTerminalPrompter prompter;
        prompter.menu_choices = {QStringLiteral("cd to '") + selected + QLatin1Char('\'')};
        session.show_context_menu(QPoint(3, 3));
        QCOMPARE(session.cwd(), folder);
        // For "~" the echo shows the full home path. A quoted "~" would be the name of the folder
        // that lies in the tree, not the home.
        const QString echoed = selected == QLatin1String("~") ? folder : selected;
        QVERIFY(screen_text(session).endsWith(QStringLiteral(" cd \"") + echoed + QStringLiteral("\"\n")));
    }

    void without_a_nano_command_no_edit_entry()
    {
        TempTree tree;
        command_fixture::build(tree, {"notes.txt"});
        TerminalSession session(nullptr, tree.root());
        // The test means something only when the registry has no nano command, so it skips itself
        // as soon as one is built in.
        if (session.registry().get_command(QStringLiteral("nano")))
            QSKIP("the nano command exists");
        select_output(session, QStringLiteral("notes.txt"));
        FakeTerminalPrompter prompter;
        session.show_context_menu(QPoint(3, 3));
        QCOMPARE(own_entries(prompter.menus.first()),
                 (QStringList{"Clear", "-", "Open Folder", "-", "Open 'notes.txt'"}));
    }

    void open_entries_and_clear()
    {
        OpenedUrls opened;
        TempTree tree;
        command_fixture::build(tree, {"notes.txt"});
        TerminalSession session(nullptr, tree.root());
        select_output(session, QStringLiteral("notes.txt"));
        FakeTerminalPrompter prompter;
        // The choices are used up one per opened menu, in this order, which is why
        // show_context_menu() is called three times. The opened addresses are compared before the
        // third call, whose "Clear" empties the screen.
        prompter.menu_choices = {QStringLiteral("Open 'notes.txt'"), QStringLiteral("Open Folder"),
                                 QStringLiteral("Clear")};
        session.show_context_menu(QPoint(3, 3));
        session.show_context_menu(QPoint(3, 3));
        QCOMPARE(opened.urls,
                 (QList<QUrl>{QUrl::fromLocalFile(tree.path("notes.txt")), QUrl::fromLocalFile(tree.root())}));
        session.show_context_menu(QPoint(3, 3));
        QCOMPARE(session.output_area->toPlainText(), QString());
    }

    void paste_inserts_at_the_cursor()
    {
        TerminalSession session(nullptr);
        session.input_line->setText(QStringLiteral("ab"));
        // Position 1 lies between "a" and "b", so pasting "one\ntwo" gives "aone\ntwob". The line
        // break stays in the line as text and does not submit it.
        session.input_line->setCursorPosition(1);
        QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
        FakeTerminalPrompter prompter;
        prompter.menu_choices = {QStringLiteral("Paste")};
        session.show_context_menu(QPoint(3, 3));
        QCOMPARE(session.input_line->text(), QStringLiteral("aone\ntwob"));
        QCOMPARE(screen_text(session), QString()); // nothing ran

        QApplication::clipboard()->clear();
        session.paste_to_input();
        QCOMPARE(session.input_line->text(), QStringLiteral("aone\ntwob"));
    }

    void drop_of_two_files()
    {
        TempTree tree;
        command_fixture::build(tree, {"a b.txt", "c.txt"});
        TerminalWidget widget(tree.root());
        TerminalSession& session = *widget.current_session();
        session.input_line->setText(QStringLiteral("cp  dest"));
        // Position 3 lies between the two blanks of "cp  dest". The dropped paths go in there
        // joined by one blank, and the line's own second blank parts them from "dest". Only the
        // path with a blank in it gets quotes.
        session.input_line->setCursorPosition(3);
        drop_urls(session, {QUrl::fromLocalFile(tree.path("a b.txt")), QUrl::fromLocalFile(tree.path("c.txt"))});
        QCOMPARE(widget.input_line()->text(),
                 QStringLiteral("cp \"") + tree.path("a b.txt") + QStringLiteral("\" ") + tree.path("c.txt")
                     + QStringLiteral(" dest"));
    }

    // A dropped name is text on the line, nothing more: read by a command of
    // the session or by the shell (an outside program in front), it names
    // the dropped file alone and runs nothing hidden in it. The form column
    // gives the quote the word is written in (blank: none; empty: left out,
    // since no form exists).
    void dropped_names_stay_one_literal_word_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("form");

        // The rows run by form. Names with a dollar sign, backtick, backslash or double quote take
        // single quotes; names with a single quote, a blank or another special character take
        // double quotes; plain names stay bare. A semicolon, or a single quote together with a
        // dollar sign, has no form at all.
        QTest::newRow("command substitution") << "a $(touch M1).txt" << "'";
        QTest::newRow("backticks") << "b`touch M2`.txt" << "'";
        QTest::newRow("variable") << "$HOME.txt" << "'";
        QTest::newRow("backslashes") << "c\\d\\" << "'";
        QTest::newRow("double quote") << "say \"hi\".txt" << "'";
        QTest::newRow("single quote") << "it's.txt" << "\"";
        QTest::newRow("blank") << "a b.txt" << "\"";
        QTest::newRow("pipe") << "e|touch M3" << "\"";
        QTest::newRow("redirection") << "f>M4<g" << "\"";
        QTest::newRow("ampersand") << "h&touch M5&" << "\"";
        QTest::newRow("star") << "*" << "\"";
        QTest::newRow("question mark") << "?" << "\"";
        QTest::newRow("tab and line feed") << "i\tj\nk.txt" << "\"";
        QTest::newRow("no-break space") << "l\u00a0m.txt" << "\"";
        QTest::newRow("tilde and hash") << "~#n" << "\"";
        // The dropped word is the whole path, so the dash comes after a folder name and cannot be
        // read as an option. That is why no quotes are needed.
        QTest::newRow("leading dash") << "-rf" << " ";
        QTest::newRow("non-ASCII") << "na\u00efve\u2603.txt" << " ";
        QTest::newRow("semicolon") << "o;touch M6;p" << "";
        QTest::newRow("single quote and dollar") << "it's $(touch M7)" << "";
    }

    void dropped_names_stay_one_literal_word()
    {
        QFETCH(QString, name);
        QFETCH(QString, form);
        TempTree tree;
        // "x" is there for an unquoted "*" or "?" to find as well.
        command_fixture::build(tree,
                               {"work/", "files/x=other", QStringLiteral("files/") + name + QStringLiteral("=found")});
        const QStringList before = tree.listing();
        const QString path = tree.path(QStringLiteral("files/") + name);
        TerminalSession session(nullptr, tree.path("work"));
        LogCapture log;

        drop_urls(session, {QUrl::fromLocalFile(path)});
        const QString word = session.input_line->text();
        // This check comes before the form is trimmed, because a form of one blank means "no
        // quotes" and would become empty too. An empty form means nothing may be inserted, and a
        // warning in the log has to name the path.
        if (form.isEmpty()) {
            QCOMPARE(word, QString());
            QVERIFY(log.contains(QStringLiteral("WARNING: Dropped path left out, it cannot be written as one word: ")
                                 + path));
            return;
        }
        // The same word is read twice: first by the session's own cat, then by way of a program
        // outside it. Both have to agree on the one file, although they take quotes apart
        // separately.
        QCOMPARE(run_lines(session, {QStringLiteral("cat ") + word}), QStringLiteral("found"));
        QCOMPARE(run_lines(session, {QStringLiteral("/bin/cat ") + word}), QStringLiteral("found"));
        QCOMPARE(tree.listing(), before); // nothing ran
        const QString quote = form.trimmed();
        QCOMPARE(word, quote + path + quote);
    }

    void drop_of_web_links_inserts_nothing()
    {
        TerminalSession session(nullptr);
        QMimeData data;
        data.setUrls({QUrl(QStringLiteral("https://example.test/page"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&session, &enter);
        // Entering is decided by the presence of an address alone. The drop that follows then
        // finds no local file behind it and leaves the line empty.
        QVERIFY(enter.isAccepted()); // it carries an address
        drop_urls(session, {QUrl(QStringLiteral("https://example.test/page"))});
        QCOMPARE(session.input_line->text(), QString());

        QMimeData text;
        text.setText(QStringLiteral("plain"));
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // The event starts out ignored, so it counts as refused unless the session accepts it.
        // Plain text carries no address and must leave it that way.
        refused.ignore();
        QApplication::sendEvent(&session, &refused);
        QVERIFY(!refused.isAccepted());
    }
};

DIRSCOPE_TEST_MAIN(TestSessionMenuDrops)
#include "tst_session_menu_drops.moc"
