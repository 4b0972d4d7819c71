// A name never holds a NUL. The system reads a name up to its first NUL, so
// text holding one, handed on, would reach the file the part before it
// names. However such text reaches a command (typed, pasted, recalled from
// the history), the command says why it cannot act and acts on nothing; a
// dropped URL holding "%00" never reaches the line, and nothing is looked up
// by the part before the NUL. Beside each such name stand the entries the
// part before the NUL names, and the name with its NUL left out.

#include "archive_builder.h"
#include "common/name_text.h"
#include "fake_terminal_prompter.h"
#include "fs_fixture.h"
#include "log_capture.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QFile>
#include <QLineEdit>
#include <QTextEdit>

#include <sys/stat.h>

using Changes = QMap<QByteArray, QByteArray>;

namespace {

const QChar NUL(u'\0');

// What every command says of a name with a NUL.
const QString REASON = QStringLiteral("the name holds a NUL character, which no file name can hold");

// `text` with %N standing for a file's name holding a NUL (before it "caf",
// a file), %D for a folder's ("sub", a folder), %M for a name nothing
// stands at before its NUL ("made"), %R for the reason and %P for `root`.
QString with_nul(QString text, const QString& root = QString())
{
    return text.replace(QStringLiteral("%N"), QStringLiteral("caf") + NUL + QStringLiteral("\u00e9.txt"))
        .replace(QStringLiteral("%D"), QStringLiteral("sub") + NUL + QStringLiteral("\u00e9"))
        .replace(QStringLiteral("%M"), QStringLiteral("made") + NUL + QStringLiteral("\u00e9"))
        .replace(QStringLiteral("%R"), REASON)
        .replace(QStringLiteral("%P"), root);
}

// "caf" and "sub", named by the part before the NUL, "caf\u00e9.txt", the
// name with its NUL left out, and two files to act with. The files are
// scripts for source.
class NulTree {
public:
    NulTree()
        : m_root(QFile::encodeName(m_tree.root()))
    {
        fs_fixture::write_old_file_named(m_root + "/caf", "mkdir made_by_caf\n");
        fs_fixture::write_old_file_named(m_root + "/caf\xc3\xa9.txt", "mkdir made_by_cafe\n");
        QCOMPARE(::mkdir((m_root + "/sub").constData(), 0755), 0);
        fs_fixture::write_old_file_named(m_root + "/sub/inner.txt", "sub inner\n");
        fs_fixture::write_old_file_named(m_root + "/x", "x\n");
        fs_fixture::write_old_file_named(m_root + "/note.txt", "note\n");
    }

    QString root() const { return m_tree.root(); }
    QByteArray root_bytes() const { return m_root; }
    Changes state() const { return fs_fixture::tree_state_named(m_root); }

private:
    TempTree m_tree;
    QByteArray m_root;
};

} // namespace

class TestNamesWithNul : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(TerminalSession::history_file_path()); }

    // Each command refuses the name, with its own words for a file it cannot
    // reach, and the next part of the line still runs.
    void every_command_refuses_the_name_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        QTest::newRow("rm") << "rm %N" << "rm: cannot remove '%N': %R";
        QTest::newRow("rm -r") << "rm -r %D" << "rm: cannot remove '%D': %R";
        QTest::newRow("rm, then the next part") << "rm %N; cat note.txt" << "rm: cannot remove '%N': %R\nnote";
        QTest::newRow("cat") << "cat %N" << "cat: %N: %R";
        QTest::newRow("cat, piped") << "cat %N | head -n 1" << "cat: %N: %R";
        QTest::newRow("head") << "head -n 1 %N" << "head: cannot open '%N' for reading: %R";
        QTest::newRow("tail") << "tail -n 1 %N" << "tail: cannot open '%N' for reading: %R";
        QTest::newRow("wc") << "wc -c %N" << "wc: %N: %R";
        QTest::newRow("grep") << "grep caf %N" << "grep: %N: %R";
        QTest::newRow("sort") << "sort %N" << "sort: cannot read: %N: %R";
        QTest::newRow("uniq") << "uniq %N" << "uniq: %N: %R";
        QTest::newRow("awk") << "awk '{print}' %N" << "awk: cannot open %N: %R";
        QTest::newRow("diff") << "diff %N note.txt" << "diff: %N: %R";
        QTest::newRow("less") << "less %N" << "less: %N: %R";
        QTest::newRow("nano") << "nano %N" << "nano: %N: %R";
        QTest::newRow(">") << "echo NEW > %N" << "Redirection error: %P/%N: %R";
        QTest::newRow(">>") << "echo NEW >> %N" << "Redirection error: %P/%N: %R";
        QTest::newRow("sed -i") << "sed -i s/caf/X/ %N" << "sed: cannot read %N: %R";
        QTest::newRow("sed -i, backup") << "sed -i.%M s/x/X/ x" << "sed: error processing x: cannot write backup x.%M: %R";
        QTest::newRow("source") << "source %N" << "source: %P/%N: %R";
        QTest::newRow("cd") << "cd %D" << "cd: %P/%D: %R";
        QTest::newRow("ls") << "ls %D" << "ls: cannot access '%P/%D': %R";
        QTest::newRow("find") << "find %D" << "find: `%D': %R";
        QTest::newRow("du") << "du %N" << "du: cannot access '%N': %R";
        QTest::newRow("df") << "df %N"
                            << "Filesystem            1K-blocks       Used      Avail   Use% Mounted on\n"
                               "df: %P/%N: %R";
        QTest::newRow("mv onto") << "mv x %N" << "mv: error: %R: '%P/%N'";
        QTest::newRow("mv from") << "mv %N moved" << "mv: error: %R: '%P/%N'";
        QTest::newRow("cp onto") << "cp x %N" << "cp: error: %R: '%P/%N'";
        QTest::newRow("cp from") << "cp %N copy" << "cp: error: %R: '%P/%N'";
        QTest::newRow("touch") << "touch %N" << "touch: cannot touch '%N': %R";
        QTest::newRow("touch, new") << "touch %M" << "touch: cannot touch '%M': %R";
        QTest::newRow("mkdir") << "mkdir %M" << "mkdir: cannot create directory '%M': %R";
        QTest::newRow("mkdir, below it") << "mkdir %M/deeper" << "mkdir: cannot create directory '%M/deeper': %R";
        QTest::newRow("mkdir, a new folder above")
            << "mkdir new/%M" << "mkdir: cannot create directory 'new/%M': %R";
        QTest::newRow("chmod") << "chmod 600 %N" << "chmod: cannot access '%N': %R";
        QTest::newRow("ln -s") << "ln -s x %M" << "ln: error: %R: '%P/%M'";
        QTest::newRow("ln") << "ln x %M" << "ln: error: %R: '%P/%M'";
        QTest::newRow("tar -c onto it") << "tar -cf %M x" << "tar: Error: %R: '%M'";
        QTest::newRow("zip onto it") << "zip -q %M x" << "zip: error: %R: '%M.zip'";
        QTest::newRow("unzip") << "unzip %N" << "unzip: cannot find or open %N: %R";
    }

    void every_command_refuses_the_name()
    {
        QFETCH(QString, line);
        QFETCH(QString, screen);
        NulTree tree;
        const Changes before = tree.state();
        TerminalSession session(nullptr, tree.root());
        FakeTerminalPrompter prompter;
        QCOMPARE(type_line(session, with_nul(line)), with_nul(screen, tree.root()));
        QCOMPARE(tree.state(), before);
        QCOMPARE(session.cwd(), tree.root());
        // The editor and the pager open nothing.
        QCOMPARE(prompter.dialog_titles, QStringList());
    }

    // tar and zip leave the name out of the archive they make of the other
    // operands, as they leave out an operand that is missing; unzip
    // extracts into no folder of that name.
    void archives_leave_the_name_out_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("archive");
        QTest::newRow("tar") << "tar -cf a.tar x %N" << "tar: %N: Cannot stat: %R" << "a.tar";
        QTest::newRow("zip") << "zip -q a.zip x %N" << "zip: warning: %N: %R" << "a.zip";
        QTest::newRow("unzip into it") << "zip -q a.zip x; unzip -q a.zip -d %D" << "unzip: error: %R: '%P/%D'"
                                       << "a.zip";
    }

    void archives_leave_the_name_out()
    {
        QFETCH(QString, line);
        QFETCH(QString, screen);
        QFETCH(QString, archive);
        NulTree tree;
        Changes expected = tree.state();
        expected.insert(archive.toUtf8(), "archive");
        TerminalSession session(nullptr, tree.root());
        QCOMPARE(type_line(session, with_nul(line)), with_nul(screen, tree.root()));
        QCOMPARE(tree.state(), expected);
        const QString made = tree.root() + QLatin1Char('/') + archive;
        QCOMPARE(archive.endsWith(QLatin1String(".tar")) ? archive_builder::tar_member_names(made)
                                                          : archive_builder::zip_member_names(made),
                 QStringList{QStringLiteral("x")});
    }

    // A line recalled after a restart still holds its NUL, and run again it
    // acts on nothing.
    void a_recalled_line_acts_on_nothing()
    {
        NulTree tree;
        const Changes before = tree.state();
        fs_fixture::write_file_named(QFile::encodeName(TerminalSession::history_file_path()),
                                     QByteArray("rm caf\0\xc3\xa9.txt\n", 14));
        TerminalSession session(nullptr, tree.root());
        session.navigate_history(-1);
        QCOMPARE(session.input_line->text(), with_nul("rm %N"));
        QCOMPARE(type_line(session, session.input_line->text()), with_nul("rm: cannot remove '%N': %R"));
        QCOMPARE(tree.state(), before);
    }

    // A dropped URL whose path holds "%00" is left out, with a word in the
    // log; the others are put on the line.
    void a_dropped_url_with_a_nul_is_left_out_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("file") << QByteArray("caf%00%E9.txt");
        QTest::newRow("folder") << QByteArray("sub%00%E9");
        QTest::newRow("inside a folder") << QByteArray("sub%00/inner.txt");
        QTest::newRow("NUL last") << QByteArray("caf%00");
    }

    void a_dropped_url_with_a_nul_is_left_out()
    {
        QFETCH(QByteArray, encoded);
        NulTree tree;
        const Changes before = tree.state();
        TerminalSession session(nullptr, tree.root());
        LogCapture log;
        session.input_line->setText(QStringLiteral("rm -r "));
        const QByteArray folder = "file://" + tree.root_bytes().toPercentEncoding("/") + '/';
        drop_urls(session, {QUrl::fromEncoded(folder + encoded), QUrl::fromEncoded(folder + "note.txt")});
        QCOMPARE(session.input_line->text(), QStringLiteral("rm -r ") + tree.root() + QStringLiteral("/note.txt"));
        QVERIFY2(log.contains(QStringLiteral("WARNING: Dropped path left out, its name holds a NUL character: ")
                              + QString::fromLatin1(folder + encoded)),
                 qPrintable(log.lines().join('\n')));
        type_line(session, session.input_line->text());
        Changes after = before;
        after.remove("note.txt");
        QCOMPARE(tree.state(), after);
    }

    // Tab completes nothing below a folder named with a NUL: what the part
    // before it names is never listed.
    void completion_lists_nothing_below_such_a_folder()
    {
        NulTree tree;
        TerminalSession session(nullptr, tree.root());
        const QString typed = with_nul("cat %D/");
        session.input_line->setText(typed);
        session.handle_tab_completion();
        QCOMPARE(session.input_line->text(), typed);
    }

    // A selection on the screen holding a NUL names no entry: the menu offers
    // nothing to open, enter or edit.
    void the_menu_offers_nothing_for_such_a_selection_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::newRow("file") << "%N";
        QTest::newRow("folder") << "%D";
    }

    void the_menu_offers_nothing_for_such_a_selection()
    {
        QFETCH(QString, selection);
        NulTree tree;
        TerminalSession session(nullptr, tree.root());
        session.clear_output();
        session.print_output(with_nul(selection));
        session.flush_output();
        session.output_area->selectAll();
        FakeTerminalPrompter prompter;
        session.show_context_menu(QPoint(3, 3));
        QCOMPARE(prompter.menus.size(), 1);
        QCOMPARE(prompter.menus.first().last(), QStringLiteral("Open Folder"));
    }
};

DIRSCOPE_TEST_MAIN(TestNamesWithNul)
#include "tst_names_with_nul.moc"
