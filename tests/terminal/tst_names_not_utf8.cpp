// A name that is not UTF-8 is the same bytes wherever it goes: typed on a
// line, recalled from the history, dropped on the session, as the session's
// folder, in the editor and through termrun. Beside each such name stand
// the two names Qt's own conversions make of it, each with contents of its
// own: an act on either of them instead is caught.

#include "common/file_ops.h"
#include "common/name_text.h"
#include "fake_terminal_prompter.h"
#include "fs_fixture.h"
#include "opened_urls.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "termrun_client.h"
#include "terminal/editor/code_editor.h"
#include "terminal/editor/nano_editor_dialog.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>

#include <sys/stat.h>
#include <unistd.h>

using Changes = QMap<QByteArray, QByteArray>;

namespace {

// The name meant, with a Latin-1 é, and what QString::toUtf8 and
// QFile::encodeName make of its text.
const QByteArray REAL = "caf\xe9.txt";
const QByteArray QUESTION = "caf?.txt";
const QByteArray REPLACEMENT = "caf\xef\xbf\xbd.txt";
// The same for a folder.
const QByteArray REAL_FOLDER = "sub\xe9";
const QByteArray QUESTION_FOLDER = "sub?";
const QByteArray REPLACEMENT_FOLDER = "sub\xef\xbf\xbd";

// What the listing shows for an entry that is gone.
const QByteArray GONE = "gone";

// Three files and three folders, each of the three names once, with their
// own contents: scripts for source that cat shows as they are.
class NameTree {
public:
    explicit NameTree(bool twins = true)
        : m_root(QFile::encodeName(m_tree.root()))
    {
        const QList<QPair<QByteArray, QByteArray>> names = {
            {REAL, "real"}, {QUESTION, "question"}, {REPLACEMENT, "replacement"}};
        const QList<QByteArray> folders = {REAL_FOLDER, QUESTION_FOLDER, REPLACEMENT_FOLDER};
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (!twins && i > 0)
                break;
            const QByteArray& which = names.at(i).second;
            fs_fixture::write_old_file_named(m_root + '/' + names.at(i).first, "mkdir made_by_" + which + '\n');
            const QByteArray folder = m_root + '/' + folders.at(i);
            QCOMPARE(::mkdir(folder.constData(), 0755), 0);
            fs_fixture::write_old_file_named(folder + "/inner.txt", which + " inner\n");
            fs_fixture::write_old_file_named(folder + "/s.sh", "mkdir " + which + "_script\n");
        }
        fs_fixture::write_old_file_named(m_root + "/note.txt", "note\n");
    }

    // QTemporaryDir cannot remove what Qt cannot name.
    ~NameTree() { fsops::remove_tree(m_tree.root()); }

    QString root() const { return m_tree.root(); }
    QByteArray root_bytes() const { return m_root; }

    // Every entry below the root by its bytes, as fs_fixture describes it.
    Changes state() const { return fs_fixture::tree_state_named(m_root); }

private:
    TempTree m_tree;
    QByteArray m_root;
};

// `line` with %R standing for the text of the real file's name and %S for
// that of the real folder.
QString with_names(QString line)
{
    return line.replace(QStringLiteral("%R"), fsops::decode(REAL)).replace(QStringLiteral("%S"), fsops::decode(REAL_FOLDER));
}

Changes changed(Changes state, const Changes& changes)
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        if (it.value() == GONE)
            state.remove(it.key());
        else
            state.insert(it.key(), it.value());
    }
    return state;
}

} // namespace

class TestNamesNotUtf8 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(TerminalSession::history_file_path()); }

    // Every command reaches the file the typed name holds, whatever the
    // command (built in or an outside program), and nothing else.
    void a_typed_name_reaches_its_own_file_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen"); // none: not compared
        QTest::addColumn<Changes>("changes");
        const QByteArray real_script = "644 old: mkdir made_by_real\n";
        QTest::newRow("cat") << "cat %R" << "mkdir made_by_real" << Changes{};
        QTest::newRow("cat, quoted") << "cat \"%R\"" << "mkdir made_by_real" << Changes{};
        QTest::newRow("cat, piped") << "cat %R | head -n 1" << "mkdir made_by_real" << Changes{};
        QTest::newRow("rm") << "rm %R" << "" << Changes{{REAL, GONE}};
        QTest::newRow("rm, then the next part") << "rm %R; cat note.txt" << "note" << Changes{{REAL, GONE}};
        QTest::newRow("cd, cat") << "cd %S; cat inner.txt" << "real inner" << Changes{};
        QTest::newRow("cp") << "cp %R copy.txt" << "" << Changes{{"copy.txt", real_script}};
        QTest::newRow("mv") << "mv %R moved.txt" << "" << Changes{{REAL, GONE}, {"moved.txt", real_script}};
        QTest::newRow("sed -i") << "sed -i s/real/edited/ %R" << ""
                                << Changes{{REAL, "644 new: mkdir made_by_edited\n"}};
        QTest::newRow("touch") << "touch %R" << "" << Changes{{REAL, "644 new: mkdir made_by_real\n"}};
        QTest::newRow("chmod") << "chmod 600 %R" << "" << Changes{{REAL, "600 old: mkdir made_by_real\n"}};
        QTest::newRow("ln -s") << "ln -s %R link" << "" << Changes{{"link", "-> " + REAL}};
        QTest::newRow(">") << "cat note.txt > %R" << "" << Changes{{REAL, "644 new: note\n"}};
        QTest::newRow(">>") << "cat note.txt >> %R" << ""
                            << Changes{{REAL, "644 new: mkdir made_by_real\nnote\n"}};
        QTest::newRow("tar") << "tar -cf a.tar %R; mkdir out; cd out; tar -xf ../a.tar" << ""
                             << Changes{{"a.tar", "archive"}, {"out/", "folder"}, {"out/" + REAL, real_script}};
        QTest::newRow("zip") << "zip -q a.zip %R; mkdir out; cd out; unzip -q ../a.zip" << QString()
                             << Changes{{"a.zip", "archive"}, {"out/", "folder"},
                                        {"out/" + REAL, "644 new: mkdir made_by_real\n"}};
        QTest::newRow("diff") << "diff %R note.txt"
                              << "--- %R\n+++ note.txt\n@@ -1 +1 @@\n-mkdir made_by_real\n+note" << Changes{};
        QTest::newRow("find") << "find %S"
                              << with_names("%S\nsub\uFFFD/inner.txt\nsub\uFFFD/s.sh") << Changes{};
        QTest::newRow("du") << "du -h %R" << with_names("19.0B   %R") << Changes{};
        QTest::newRow("source") << "source %R" << "" << Changes{{"made_by_real/", "folder"}};
        QTest::newRow("outside program") << "/bin/cat %R" << "mkdir made_by_real\n" << Changes{};
        QTest::newRow("outside program, quoted") << "/bin/cat '%R' | /bin/cat" << "mkdir made_by_real\n"
                                                 << Changes{};
        QTest::newRow("outside program writing") << "/bin/cp %R copy.txt" << ""
                                                 << Changes{{"copy.txt", "644 new: mkdir made_by_real\n"}};
    }

    void a_typed_name_reaches_its_own_file()
    {
        QFETCH(QString, line);
        QFETCH(QString, screen);
        QFETCH(Changes, changes);
        NameTree tree;
        const Changes before = tree.state();
        TerminalSession session(nullptr, tree.root());
        const QString shown = type_line(session, with_names(line));
        if (!screen.isNull())
            QCOMPARE(shown, with_names(screen));
        QCOMPARE(tree.state(), changed(before, changes));
    }

    // In a folder whose name is not UTF-8, every command works in that
    // folder, not in the one Qt's conversion names.
    void commands_work_in_the_sessions_folder_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<Changes>("changes");
        const QByteArray here = REAL_FOLDER + '/';
        QTest::newRow("cat") << "cat inner.txt" << "real inner" << Changes{};
        QTest::newRow("head") << "head -n 1 inner.txt" << "real inner" << Changes{};
        QTest::newRow("tail") << "tail -n 1 inner.txt" << "real inner" << Changes{};
        QTest::newRow("wc") << "wc -c inner.txt" << "  11 inner.txt" << Changes{};
        QTest::newRow("grep") << "grep inner inner.txt" << "real inner" << Changes{};
        QTest::newRow("sort") << "sort inner.txt s.sh" << "mkdir real_script\nreal inner" << Changes{};
        QTest::newRow(">") << "cat inner.txt > out.txt" << "" << Changes{{here + "out.txt", "644 new: real inner\n"}};
        QTest::newRow(">>") << "cat ../note.txt >> inner.txt" << ""
                            << Changes{{here + "inner.txt", "644 new: real inner\nnote\n"}};
        QTest::newRow("source") << "source s.sh" << "" << Changes{{here + "real_script/", "folder"}};
        QTest::newRow("outside program reading") << "/bin/cat inner.txt" << "real inner\n" << Changes{};
        QTest::newRow("outside program writing")
            << "/bin/cp inner.txt copy.txt" << "" << Changes{{here + "copy.txt", "644 new: real inner\n"}};
    }

    void commands_work_in_the_sessions_folder()
    {
        QFETCH(QString, line);
        QFETCH(QString, screen);
        QFETCH(Changes, changes);
        NameTree tree;
        TerminalSession session(nullptr, tree.root());
        // As the context menu's "cd to" does.
        QVERIFY(session.run_command_words(QStringLiteral("cd"), {fsops::decode(REAL_FOLDER)}));
        QCOMPARE(session.cwd(), tree.root() + '/' + fsops::decode(REAL_FOLDER));
        const Changes before = tree.state();
        QCOMPARE(type_line(session, line), screen);
        QCOMPARE(tree.state(), changed(before, changes));
        QCOMPARE(session.cwd(), tree.root() + '/' + fsops::decode(REAL_FOLDER));
    }

    // Alone, the folder is still there for an outside program: the session
    // stays in it and never moves home.
    void an_outside_program_keeps_the_session_in_its_folder()
    {
        NameTree tree(false);
        TerminalSession session(nullptr, tree.root());
        QVERIFY(session.run_command_words(QStringLiteral("cd"), {fsops::decode(REAL_FOLDER)}));
        const QString folder = tree.root() + '/' + fsops::decode(REAL_FOLDER);
        QCOMPARE(type_line(session, "/bin/true"), QString());
        QCOMPARE(session.cwd(), folder);
        QCOMPARE(type_line(session, "cat ../note.txt >> inner.txt"), QString());
        QCOMPARE(fs_fixture::read_file_named(tree.root_bytes() + '/' + REAL_FOLDER + "/inner.txt"),
                 QByteArray("real inner\nnote\n"));
    }

    // Tab offers each of the three names as it stands on disk, and the one
    // chosen is the file the line then names.
    void a_completed_name_is_the_file_run()
    {
        NameTree tree;
        TerminalSession session(nullptr, tree.root());
        session.input_line->setText(QStringLiteral("cat caf"));
        QStringList offered;
        for (int i = 0; i < 3; ++i) {
            session.handle_tab_completion();
            offered.append(session.input_line->text());
        }
        // The "?" would be a pattern for the shell: that name is quoted.
        QCOMPARE(offered, (QStringList{"cat \"" + fsops::decode(QUESTION) + "\"", "cat " + fsops::decode(REPLACEMENT),
                                       "cat " + fsops::decode(REAL)}));
        QCOMPARE(type_line(session, session.input_line->text()), QStringLiteral("mkdir made_by_real"));
    }

    // A line recalled after a restart is the line typed, to its bytes: run
    // again, it names the file it named, and no other.
    void a_recalled_line_names_the_same_file()
    {
        NameTree tree;
        const Changes before = tree.state();
        {
            TerminalSession typed(nullptr, tree.root());
            type_line(typed, with_names("rm %R"));
        }
        QFile history(TerminalSession::history_file_path());
        QVERIFY(history.open(QIODevice::ReadOnly));
        QCOMPARE(history.readAll(), "rm " + REAL + '\n');

        TerminalSession restarted(nullptr, tree.root());
        restarted.navigate_history(-1);
        QCOMPARE(restarted.input_line->text(), with_names("rm %R"));
        type_line(restarted, restarted.input_line->text());
        QCOMPARE(tree.state(), changed(before, {{REAL, GONE}}));
    }

    // A dropped file's URL holds its name's bytes percent-encoded; the name
    // put on the line is that file's, whichever of the three it is.
    void a_dropped_file_is_the_file_the_line_names_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Latin-1 byte") << QByteArray("caf%E9.txt") << REAL;
        QTest::newRow("question mark") << QByteArray("caf%3F.txt") << QUESTION;
        QTest::newRow("replacement character") << QByteArray("caf%EF%BF%BD.txt") << REPLACEMENT;
    }

    void a_dropped_file_is_the_file_the_line_names()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, name);
        NameTree tree;
        const Changes before = tree.state();
        TerminalSession session(nullptr, tree.root());
        session.input_line->setText(QStringLiteral("rm "));
        drop_urls(session, {QUrl::fromEncoded("file://" + tree.root_bytes().toPercentEncoding("/") + '/' + encoded)});
        QCOMPARE(type_line(session, session.input_line->text()), QString());
        QCOMPARE(tree.state(), changed(before, {{name, GONE}}));
    }

    // The editor opens the file the name holds and saves to it.
    void the_editor_opens_and_saves_the_file_named_data()
    {
        QTest::addColumn<bool>("from_menu");
        QTest::newRow("typed nano") << false;
        QTest::newRow("Edit with nano") << true;
    }

    void the_editor_opens_and_saves_the_file_named()
    {
        QFETCH(bool, from_menu);
        NameTree tree;
        const Changes before = tree.state();
        TerminalSession session(nullptr, tree.root());
        FakeTerminalPrompter prompter;
        QString opened;
        prompter.on_dialog = [&](QDialog& dialog) {
            auto& editor = dynamic_cast<NanoEditorDialog&>(dialog);
            opened = editor.get_content();
            editor.text_edit->setPlainText(QStringLiteral("edited\n"));
            editor.btn_save->click();
            return editor.result();
        };
        if (from_menu) {
            session.clear_output();
            session.print_output(with_names("%R"));
            session.flush_output();
            session.output_area->selectAll();
            prompter.menu_choices = {QStringLiteral("Edit with nano")};
            session.show_context_menu(QPoint(3, 3));
        } else {
            type_line(session, with_names("nano %R"));
        }
        QCOMPARE(opened, QStringLiteral("mkdir made_by_real\n"));
        QCOMPARE(tree.state(), changed(before, {{REAL, "644 new: edited\n"}}));
    }

    // A program in a folder on PATH whose name is not UTF-8 is the one run,
    // not one further along PATH that Qt's conversion would find first.
    void a_program_in_such_a_folder_on_path_is_the_one_run()
    {
        NameTree tree;
        const QByteArray later = tree.root_bytes() + "/later";
        QCOMPARE(::mkdir(later.constData(), 0755), 0);
        const QList<QPair<QByteArray, QByteArray>> programs = {
            {tree.root_bytes() + '/' + REAL_FOLDER + "/hello", "cat inner.txt"}, {later + "/hello", "echo later"}};
        for (const auto& [program, body] : programs) {
            fs_fixture::write_file_named(program, "#!/bin/sh\n" + body + '\n');
            QCOMPARE(::chmod(program.constData(), 0755), 0);
        }
        TerminalSession session(nullptr, tree.root());
        session.env().insert(QStringLiteral("PATH"), with_names(tree.root() + "/%S:" + tree.root() + "/later:/bin"));
        QVERIFY(session.run_command_words(QStringLiteral("cd"), {fsops::decode(REAL_FOLDER)}));
        QCOMPARE(type_line(session, QStringLiteral("hello")), QStringLiteral("real inner\n"));
    }

    // df reports on the file named, which Qt's conversion would not find.
    void df_finds_the_file_named()
    {
        NameTree tree(false);
        TerminalSession session(nullptr, tree.root());
        const QStringList lines = type_line(session, with_names("df %R")).split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().endsWith(with_names("% " + tree.root() + "/%R")), qPrintable(lines.last()));
    }

    // The desktop is asked to open the session's folder by its bytes.
    void open_folder_names_the_sessions_folder()
    {
        NameTree tree;
        TerminalSession session(nullptr, tree.root());
        QVERIFY(session.run_command_words(QStringLiteral("cd"), {fsops::decode(REAL_FOLDER)}));
        OpenedUrls opened;
        FakeTerminalPrompter prompter;
        prompter.menu_choices = {QStringLiteral("Open Folder")};
        session.show_context_menu(QPoint(3, 3));
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(opened.urls.first().toEncoded(),
                 "file://" + tree.root_bytes().toPercentEncoding("/") + "/sub%E9");
    }

    // termrun types its lines as given, so tests can name such files.
    void an_error_names_the_file_as_it_is_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        QTest::newRow("zip over a link to nothing")
            << "zip -q -r out %S" << "zip: error: No such file or directory: '<root>/%S/%R'";
        QTest::newRow("zip onto a folder") << "zip -q %S note.txt" << "zip: error: Is a directory: '<root>/%S.zip'";
        QTest::newRow("tar into a missing folder")
            << "tar -cf %R/a.tar note.txt" << "tar: Error: Not a directory: '<root>/%R/a.tar'";
    }

    // A message that names a file through an error carries the name's own
    // bytes, as every other message does: the byte is never made "?".
    void an_error_names_the_file_as_it_is()
    {
        QFETCH(QString, line);
        QFETCH(QString, screen);
        NameTree tree(false);
        const QByteArray folder = tree.root_bytes() + '/' + REAL_FOLDER;
        QCOMPARE(::symlink("nowhere", (folder + '/' + REAL).constData()), 0);
        QCOMPARE(::mkdir((folder + ".zip").constData(), 0755), 0);
        TerminalSession session(nullptr, tree.root());
        QCOMPARE(type_line(session, with_names(line)), with_names(screen).replace(QStringLiteral("<root>"), tree.root()));
    }

    void termrun_types_such_a_name()
    {
        NameTree tree;
        QCOMPARE(termrun_output(tree.root(), {with_names("cat %R"), with_names("cd %S"), "cat inner.txt"}),
                 QStringLiteral("mkdir made_by_real\nreal inner\n"));
    }
};

DIRSCOPE_TEST_MAIN(TestNamesNotUtf8)
#include "tst_names_not_utf8.moc"
