/*
 * Tab is pressed in the input line of a real TerminalWidget over small folder trees, and the line
 * is compared after each press, with the cursor written as a bar. One match is completed whole;
 * several give their common beginning first, if it adds anything, and then take turns. A second
 * group of rows also runs the completed line and compares the screen, the files left and the
 * warnings, which shows that a completed name stays one word. The later tests follow
 * completion_state, which holds the running cycle, through other keys, a paste and a failed folder
 * read. Home, user folders and file system are replaced by scoped objects that must be in place
 * before the Tab press.
 */
#include "command_fixture.h"
#include "failing_file_system.h"
#include "log_capture.h"
#include "scoped_env.h"
#include "platform/service.h"
#include "platform/user_folders.h"
#include "session_helpers.h"
#include "shell_home.h"
#include "temp_tree.h"
#include "terminal/session/completion_state.h"
#include "terminal/session/terminal_session.h"
#include "terminal/widget/terminal_widget.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTextEdit>

namespace {

// The input line with "|" where the cursor is.
QString shown(const QLineEdit* line)
{
    // A copy, so putting in the bar leaves the line itself unchanged.
    QString text = line->text();
    return text.insert(line->cursorPosition(), QLatin1Char('|'));
}

// The text must hold a bar, whose index becomes the cursor position: "cat rep| > out" gives the
// text "cat rep > out" with the cursor at 7.
void set_line(QLineEdit* line, const QString& marked)
{
    const qsizetype cursor = marked.indexOf(QLatin1Char('|'));
    line->setText(QString(marked).remove(cursor, 1));
    // setText moves the cursor to the end, so the position has to be set after it.
    line->setCursorPosition(int(cursor));
}

void press_tab(QLineEdit* line)
{
    QTest::keyClick(line, Qt::Key_Tab);
}

// The system's user folders and user database, with one more user,
// "guest", at home in `guest_home`.
class WithGuest final : public platform::UserFolders {
public:
    explicit WithGuest(QString guest_home)
        : m_guest_home(std::move(guest_home))
    {
    }
    QString user_data_dir(const QString& author, const QString& application) const override
    {
        return native().user_data_dir(author, application);
    }
    QString home_dir() const override { return native().home_dir(); }
    // Names other than guest go to the system's user database, so the rows for root and for an
    // unknown user get its real answers.
    std::optional<QString> home_of(const QString& name) const override
    {
        return name == QLatin1String("guest") ? std::optional<QString>(m_guest_home) : native().home_of(name);
    }

private:
    QString m_guest_home;
};

} // namespace

class TestTabCompletion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so settings stored during
    // one row do not reach the widget of the next.
    void init()
    {
        QSettings(QStringLiteral("Quillbarrow LLC"), QStringLiteral("Terminal")).clear();
    }

    // The length of after_each_tab is also the number of presses; where a list ends with an
    // earlier entry again, it shows the cycle going round.
    void completes_through_the_pane_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("after_each_tab");

        // C is 67 and a is 97, so the capital comes first; the fourth press is back at it.
        QTest::newRow("empty word cycles in code-point order")
            << QStringList{"b.txt", "a.txt", "C/"} << "ls |"
            << QStringList{"ls C/|", "ls a.txt|", "ls b.txt|", "ls C/|"};
        // A single match leaves no cycle behind, so the second press completes the new word
        // "Documents/", whose name part is empty, inside that folder.
        QTest::newRow("single folder, then its inside")
            << QStringList{"Documents/", "Documents/notes.txt"} << "Docu|"
            << QStringList{"Documents/|", "Documents/notes.txt|"};
        // Both names share "report", so the first press only adds "port"; the candidates begin
        // with the second press.
        QTest::newRow("src/re: common beginning, then cycling")
            << QStringList{"src/report1.txt", "src/report2.txt"} << "cat src/re|"
            << QStringList{"cat src/report|", "cat src/report1.txt|", "cat src/report2.txt|", "cat src/report1.txt|"};
        // The two names share no more than the typed "m", so the first press goes straight to a
        // candidate.
        QTest::newRow("file and folder in a folder")
            << QStringList{"src/main.py", "src/mod/"} << "src/m|"
            << QStringList{"src/main.py|", "src/mod/|", "src/main.py|"};
        QTest::newRow("name with blanks, quoted")
            << QStringList{"my notes.txt", "other"} << "cat my|"
            << QStringList{"cat \"my notes.txt\"|", "cat \"my notes.txt\"|"};
        QTest::newRow("case counts") << QStringList{"Documents/"} << "cd doc|" << QStringList{"cd doc|"};
        QTest::newRow("dot names are candidates") << QStringList{".hidden", "visible"} << "|"
                                                   << QStringList{".hidden|", "visible|", ".hidden|"};
        // The cursor stops behind the completed word, not at the end of the line.
        QTest::newRow("text after the cursor stays") << QStringList{"report.txt"} << "cat rep| > out"
                                                      << QStringList{"cat report.txt| > out"};
        QTest::newRow("cycle keeps the rest of the line") << QStringList{"ab", "ac"} << "x a| y"
                                                           << QStringList{"x ab| y", "x ac| y"};
        QTest::newRow("absolute word") << QStringList{"src/"} << "ls <root>/sr|" << QStringList{"ls <root>/src/|"};
        QTest::newRow("folder of the word missing") << QStringList{"a"} << "nope/x|" << QStringList{"nope/x|"};
        QTest::newRow("no name matches") << QStringList{"a"} << "zz|" << QStringList{"zz|"};
        // Nothing is typed after the separator, so both names in d are candidates, and they have
        // no beginning in common.
        QTest::newRow("word ending in a separator") << QStringList{"d/one", "d/two"} << "d/|"
                                                     << QStringList{"d/one|", "d/two|"};
        // The completed word is written with one separator, even where two were typed.
        QTest::newRow("repeated separators in the word")
            << QStringList{"d/one.txt"} << "d//o|" << QStringList{"d/one.txt|"};
    }

    void completes_through_the_pane()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, line);
        QFETCH(QStringList, after_each_tab);
        TempTree fixture;
        command_fixture::build(fixture, tree);
        TerminalWidget widget(fixture.root());
        QLineEdit* input = widget.input_line();
        set_line(input, command_fixture::expand(fixture, line));
        QStringList seen;
        for (qsizetype i = 0; i < after_each_tab.size(); ++i) {
            press_tab(input);
            // The tree's path differs from run to run, so it is turned back into the mark used in
            // the rows.
            seen.append(shown(input).replace(fixture.root(), QStringLiteral("<root>")));
        }
        QCOMPARE(seen, after_each_tab);
    }

    // Whatever a name holds, completion puts it on the line as one literal
    // word, so that Enter reaches that file alone, through a command of the
    // session or through /bin/sh, and runs nothing written in the name; a
    // name that no form writes as one word is left out, with one warning
    // for the Tab press. Each file holds its own name; a name beginning with
    // "~/" lies in the home folder.
    void completed_names_run_as_one_word_data()
    {
        // The line left by the last Tab is run: screen is what it prints, gone lists the files it
        // must remove, and warnings is the count over the row's Tab presses.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("after_each_tab");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<int>("warnings");

        // The two short names are pieces of the long one: without the quotes, rm would remove them
        // as well.
        const QStringList blanks{"New Text Document.txt", "Text", "Document.txt"};
        QTest::newRow("blank, one match") << blanks << "rm Ne|" << QStringList{"rm \"New Text Document.txt\"|"}
                                          << "" << QStringList{"New Text Document.txt"} << 0;
        QTest::newRow("blank, read by cat")
            << blanks << "cat Ne|" << QStringList{"cat \"New Text Document.txt\"|"} << "New Text Document.txt"
            << QStringList{} << 0;
        const QStringList two = blanks + QStringList{"New Text Document2.txt", "Document"};
        // For a beginning the cursor stands inside the closing quote, so that typing goes on in
        // the same word; for a whole file name it stands behind it. The dot (46) sorts before 2
        // (50), so the third press reaches Document2, the file that is removed.
        QTest::newRow("common beginning, then cycling")
            << two << "rm Ne|"
            << QStringList{"rm \"New Text Document|\"", "rm \"New Text Document.txt\"|",
                           "rm \"New Text Document2.txt\"|"}
            << "" << QStringList{"New Text Document2.txt"} << 0;
        // Enter after one press: the quoted beginning is a single word that names no file, so Text
        // and Document survive.
        QTest::newRow("common beginning run as it stands")
            << two << "rm Ne|" << QStringList{"rm \"New Text Document|\""}
            << "rm: cannot remove 'New Text Document': No such file or directory" << QStringList{} << 0;
        // "it" is both the common beginning and the first candidate, so the first press seems to
        // do nothing and the second moves on to the quoted name.
        QTest::newRow("single quote, cycling") << QStringList{"it's here.txt", "it", "here.txt"} << "rm it|"
                                               << QStringList{"rm it|", "rm \"it's here.txt\"|"} << ""
                                               << QStringList{"it's here.txt"} << 0;
        // The first press adds the shared "y", the second offers the file say, which looks the
        // same, and the third needs single quotes because the name holds double ones.
        QTest::newRow("double quote, common beginning bare")
            << QStringList{"say \"hi\".txt", "say", "hi.txt"} << "/bin/rm sa|"
            << QStringList{"/bin/rm say|", "/bin/rm say|", "/bin/rm 'say \"hi\".txt'|"} << ""
            << QStringList{"say \"hi\".txt"} << 0;
        // With its one match left out the line stays as typed, and cat looks for a file y that
        // does not exist.
        QTest::newRow("semicolon left out") << QStringList{"y;touch PWNED2"} << "cat y|" << QStringList{"cat y|"}
                                            << "cat: y: No such file or directory" << QStringList{} << 1;
        // Two names are left out in the first press but give one warning. The second press starts
        // from "yes", which neither of them begins with, so the count stays at 1.
        QTest::newRow("semicolon left out, the other offered")
            << QStringList{"y;touch PWNED2", "y;touch PWNED3", "yes"} << "/bin/cat y|"
            << QStringList{"/bin/cat yes|", "/bin/cat yes|"} << "yes" << QStringList{} << 1;
        QTest::newRow("quote and dollar left out")
            << QStringList{"it's $(touch PWNED4)", "it"} << "cat it'|" << QStringList{"cat it'|"}
            << "cat: it': No such file or directory" << QStringList{} << 1;
        QTest::newRow("line feed") << QStringList{"new\nline", "new", "line"} << "rm new|"
                                   << QStringList{"rm new|", "rm \"new\nline\"|"} << ""
                                   << QStringList{"new\nline"} << 0;
        QTest::newRow("carriage return") << QStringList{"car\rover", "over"} << "/bin/rm ca|"
                                         << QStringList{"/bin/rm \"car\rover\"|"} << ""
                                         << QStringList{"car\rover"} << 0;
        // The tab comes after three columns and runs to column 8, which makes five blanks.
        QTest::newRow("tab") << QStringList{"tab\tpart", "tab", "part"} << "cat ta|"
                             << QStringList{"cat tab|", "cat tab|", "cat \"tab\tpart\"|"} << "tab     part" // the screen's tab stop
                             << QStringList{} << 0;
        // A folder leaves the cursor before the closing quote, so the next press goes on inside
        // it.
        QTest::newRow("quoted folder, then its inside")
            << QStringList{"My Docs/a b.txt", "a", "b.txt"} << "rm My|"
            << QStringList{"rm \"My Docs/|\"", "rm \"My Docs/a b.txt\"|"} << "" << QStringList{"My Docs/a b.txt"}
            << 0;
        // The blank belongs to the word because the quote is open, so the file "a" in the same
        // folder does not match.
        QTest::newRow("typed open quote goes on in the folder")
            << QStringList{"My Docs/a b.txt", "My Docs/a", "b.txt"} << "cat \"My Docs/a |"
            << QStringList{"cat \"My Docs/a b.txt\"|"} << "a b.txt" << QStringList{} << 0;
        // The quotes go round the whole word, folder included, even though only the name needs
        // them.
        QTest::newRow("plain folder, quoted name")
            << QStringList{"docs/new\nline", "docs/line", "line"} << "rm docs/n|"
            << QStringList{"rm \"docs/new\nline\"|"} << "" << QStringList{"docs/new\nline"} << 0;
        QTest::newRow("typed single quote kept") << QStringList{"a b.txt", "a", "b.txt"} << "cat 'a |"
                                                 << QStringList{"cat 'a b.txt'|"} << "a b.txt" << QStringList{} << 0;
        // Inside double quotes the shell would replace $b by a variable, so the typed quote is
        // exchanged for a single one.
        QTest::newRow("double quote cannot hold a dollar")
            << QStringList{"a$b c", "a", "c"} << "/bin/rm \"a$|" << QStringList{"/bin/rm 'a$b c'|"} << ""
            << QStringList{"a$b c"} << 0;
        // A shell does not expand a tilde inside quotes, so the quoted word needs the full path of
        // the home.
        QTest::newRow("home reference written out when quoted")
            << QStringList{"~/My Docs/x y.txt"} << "cat ~/My|"
            << QStringList{"cat \"<home>/My Docs/|\"", "cat \"<home>/My Docs/x y.txt\"|"} << "x y.txt"
            << QStringList{} << 0;
        // Left bare, ~backup would mean the home of a user with that name; quoted, it is the file
        // in the current folder.
        QTest::newRow("tilde of a name is quoted") << QStringList{"~backup", "~/~backup"} << "cat ~b|"
                                                   << QStringList{"cat \"~backup\"|"} << "~backup" << QStringList{}
                                                   << 0;
        // A common beginning is made of whole characters: two characters
        // beyond U+FFFF may share their first UTF-16 unit.
        QTest::newRow("characters that share half") << QStringList{"x\U0001F600a", "x\U0001F601b"} << "cat x|"
                                                    << QStringList{"cat x\U0001F600a|", "cat x\U0001F601b|"}
                                                    << "x\U0001F601b" << QStringList{} << 0;
        // U+1F600 is the pair D83D DE00 in UTF-16. Here both units are shared, so the beginning
        // takes in the pair and stops before a and b.
        QTest::newRow("a shared character stays whole")
            << QStringList{"x\U0001F600a", "x\U0001F600b"} << "cat x|"
            << QStringList{"cat x\U0001F600|", "cat x\U0001F600a|"} << "x\U0001F600a" << QStringList{} << 0;
    }

    void completed_names_run_as_one_word()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, line);
        QFETCH(QStringList, after_each_tab);
        QFETCH(QString, screen);
        QFETCH(QStringList, gone);
        QFETCH(int, warnings);
        TempTree fixture;
        // "~/My Docs/x y.txt" becomes "home/My Docs/x y.txt", while "~backup" has no slash after
        // the tilde and goes to "work/~backup".
        const auto place = [](const QString& name) {
            return name.startsWith(QLatin1String("~/")) ? QStringLiteral("home/") + name.mid(2)
                                                        : QStringLiteral("work/") + name;
        };
        // Both folders are needed in each row, one as HOME and one as the session's folder, even
        // if the row puts files in only one of them.
        fixture.make_dir(QStringLiteral("home"));
        fixture.make_dir(QStringLiteral("work"));
        for (const QString& name : files)
            fixture.write_file(place(name), name.section(QLatin1Char('/'), -1).toUtf8());
        const QString home = fixture.path(QStringLiteral("home"));
        // Set before the widget is built and kept to the end of the test, so that Tab and Enter
        // see the same home.
        const ScopedEnv home_env("HOME", QFile::encodeName(home));
        // The history file that Enter writes in the home is no file of the
        // line's.
        const auto listing = [&fixture] {
            return fixture.listing().filter(QRegularExpression(QStringLiteral("^(?!home/\\.quillbarrow)")));
        };
        // Taken before anything is typed. A file made by a command inside a name, such as PWNED2,
        // would be one entry too many in the last compare.
        QStringList expected = listing();
        for (const QString& name : gone)
            expected.removeOne(place(name));

        TerminalWidget widget(fixture.path(QStringLiteral("work")));
        QLineEdit* input = widget.input_line();
        set_line(input, QString(line).replace(QLatin1String("<home>"), home));
        // Created after the widget, so that messages from building it are not counted.
        LogCapture log;
        QStringList seen;
        for (qsizetype i = 0; i < after_each_tab.size(); ++i) {
            press_tab(input);
            seen.append(shown(input).replace(home, QStringLiteral("<home>")));
        }
        // A failed QCOMPARE returns from the test, so a line that was completed wrongly is not run
        // further down.
        QCOMPARE(seen, after_each_tab);
        QCOMPARE(log.count(QStringLiteral("WARNING: Tab completion left out, it cannot be written as one word: ")),
                 warnings);
        // The terminal says why too, once for the Tab press.
        QCOMPARE(int(screen_text(*widget.current_session())
                         .count(QStringLiteral("Tab completion left out, it cannot be written as one word: "))),
                 warnings);

        QCOMPARE(type_line(*widget.current_session(), input->text()), screen);
        QCOMPARE(listing(), expected); // the named file alone, and nothing run
    }

    // "~name/" is looked up in that user's home from the user database,
    // not in the folder of that name beside the home, where decoys stand;
    // with no such user the word names a folder in the current one.
    void user_home_references_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("completed");
        QTest::newRow("another user") << "cat ~guest/no|" << "cat ~guest/notes.txt|";
        // The line is expected to stay as it is, which holds only while root's real home has no
        // name beginning with "no"; the test checks this first.
        QTest::newRow("root") << "cat ~root/no|" << "cat ~root/no|";
        QTest::newRow("no such user") << "cat ~nosuchuser/no|" << "cat \"~nosuchuser/notes.txt\"|";
    }

    void user_home_references()
    {
        QFETCH(QString, line);
        QFETCH(QString, completed);
        TempTree fixture;
        // The folders beside ann hold nook.txt and the right places hold notes.txt. Both begin
        // with "no", so a lookup in the wrong folder shows in the completed name.
        command_fixture::build(fixture, {"home/ann/", "home/guest/nook.txt", "home/root/nook.txt",
                                         "home/nosuchuser/nook.txt", "guest/notes.txt", "work/~nosuchuser/notes.txt"});
        const ScopedEnv home_env("HOME", QFile::encodeName(fixture.path(QStringLiteral("home/ann"))));
        WithGuest folders(fixture.path(QStringLiteral("guest")));
        // Declared after folders and before the widget: destruction runs in reverse, so the widget
        // goes first, then the override, then the object it refers to.
        const platform::ScopedOverride<platform::UserFolders> use(folders);
        // A home that cannot be read lists as empty and passes too.
        QVERIFY(QDir(shell_home_of(QStringLiteral("root"))).entryList({QStringLiteral("no*")}).isEmpty());
        TerminalWidget widget(fixture.path(QStringLiteral("work")));
        QLineEdit* input = widget.input_line();
        set_line(input, line);
        press_tab(input);
        QCOMPARE(shown(input), completed);
    }

    // No quotes are needed for these names, so the tilde can stay, unlike in the quoted home row
    // above. "Do" is all the two folders share, so the first press already gives a candidate.
    void home_word_keeps_its_tilde()
    {
        QDir home(test_home());
        // mkpath also succeeds for folders that exist, so those left by a run that failed before
        // the clean-up do no harm.
        QVERIFY(home.mkpath(QStringLiteral("Documents")) && home.mkpath(QStringLiteral("Downloads")));
        TempTree fixture;
        TerminalWidget widget(fixture.root());
        QLineEdit* input = widget.input_line();
        set_line(input, QStringLiteral("cd ~/Do|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("cd ~/Documents/|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("cd ~/Downloads/|"));
        // The home is not part of the fixture's tree, so its folders are removed by hand; rmdir
        // takes a folder only if it is empty.
        home.rmdir(QStringLiteral("Documents"));
        home.rmdir(QStringLiteral("Downloads"));
    }

    void cycle_ends_on_other_keys_only()
    {
        TempTree fixture;
        command_fixture::build(fixture, {"ab", "ac"});
        TerminalWidget widget(fixture.root());
        TerminalSession* session = widget.sessions().first();
        // Taken from the session, because the test watches its completion_state next to the line.
        QLineEdit* input = session->input_line;
        set_line(input, QStringLiteral("a|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("ab|"));
        QVERIFY(session->completion_state);

        // Ctrl+C, pressed as a user does (the Ctrl key first), clears the
        // line but not the cycle: the next Tab brings the cycle's line back
        // with its next candidate. Ctrl+Z and Ctrl+D keep it too.
        QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(input->text(), QString());
        QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(session->completion_state);
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("ac|"));

        // A paste changes the line without a key press; the cycle rebuilds
        // its own line over it.
        QApplication::clipboard()->setText(QStringLiteral("zz"));
        // Called directly, since a key press could itself touch the cycle.
        session->paste_to_input();
        press_tab(input);
        // After ac, the last of the two candidates, the cycle is back at ab, and the pasted zz is
        // gone.
        QCOMPARE(shown(input), QStringLiteral("ab|"));

        // Any other key ends the cycle.
        QTest::keyClick(input, Qt::Key_Space);
        // The key that ends the cycle still does its own work: the blank is typed behind the
        // candidate.
        QVERIFY(!session->completion_state);
        QCOMPARE(input->text(), QStringLiteral("ab "));
    }

    void lone_modifier_key_ends_the_cycle_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("ctrl") << int(Qt::Key_Control);
        QTest::newRow("shift") << int(Qt::Key_Shift);
        QTest::newRow("alt") << int(Qt::Key_Alt);
    }

    void lone_modifier_key_ends_the_cycle()
    {
        QFETCH(int, key);
        TempTree fixture;
        command_fixture::build(fixture, {"ab", "ac"});
        TerminalWidget widget(fixture.root());
        QLineEdit* input = widget.input_line();
        set_line(input, QStringLiteral("x a|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("x ab|"));
        // Pressed and let go with nothing else: the next Tab completes the
        // word now in the line afresh.
        QTest::keyPress(input, Qt::Key(key));
        QTest::keyRelease(input, Qt::Key(key));
        // A cycle still running would give "x ac" here. Begun afresh, the word is "ab", which has
        // itself as its one match, so this press and the next leave the line alone.
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("x ab|"));
        press_tab(input);
        QCOMPARE(shown(input), QStringLiteral("x ab|"));
    }

    void unreadable_folder_is_logged_only()
    {
        TempTree fixture;
        command_fixture::build(fixture, {"locked/a", "locked/b"});
        TerminalWidget widget(fixture.root());
        TerminalSession* session = widget.sessions().first();
        // Clears what the session printed at its start, so the check for an empty screen at the
        // end speaks for the Tab press alone.
        session->clear_output();
        QLineEdit* input = session->input_line;
        set_line(input, QStringLiteral("cat locked/|"));

        // The folder on disk stays readable; the listing is made to fail with EACCES, so the
        // result does not depend on the rights of the user running the test. It comes after the
        // widget is built, so start-up does not meet it.
        FailingFileSystem failing(QStringLiteral("list_dir"), QStringLiteral("locked"), EACCES);
        platform::ScopedOverride<fsops::FileSystem> in_place(failing);
        LogCapture log;
        press_tab(input);
        // Had the listing worked, the press would have given "cat locked/a".
        QCOMPARE(shown(input), QStringLiteral("cat locked/|"));
        QVERIFY(!session->completion_state);
        QCOMPARE(log.count(QStringLiteral("WARNING: Tab completion error: ")), 1);
        QVERIFY(log.contains(QStringLiteral("Permission denied")));
        // Unlike a name that is left out, which is also reported in the terminal, this failure
        // goes to the log alone.
        QCOMPARE(session->output_area->toPlainText(), QString());
    }
};

DIRSCOPE_TEST_MAIN(TestTabCompletion)
#include "tst_tab_completion.moc"
