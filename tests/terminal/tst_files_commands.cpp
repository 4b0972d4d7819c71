/*
 * Calls the built-in commands one by one on a recording session over a temporary tree, and
 * compares their text, the tree's entries and, where it matters, contents, modes and times. Most
 * tests come in pairs: a data method fills a table, and the slot of the same name builds the tree,
 * runs one row and checks it. The registry is filled once before the first test and shared by all,
 * while trees and sessions are made anew for each row. Two tests also put a guarding file system
 * in place of the usual one, so that a failing rule cannot remove files elsewhere.
 */
#include "command_fixture.h"
#include "decimal_comma_locale.h"
#include "fs_fixture.h"
#include "hang_guard.h"
#include "special_node.h"
#include "common/file_ops.h"
#include "platform/service.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "terminal/commands/files.h"
#include "test_env.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using command_fixture::build;
using command_fixture::expand;
using command_fixture::run;
using fs_fixture::set_mtime;

namespace {

const QString ESC = QStringLiteral("\x1b");

// The expected colours: blue for folders, cyan for links, green for names such as run.Py. Only the
// name is wrapped and the reset follows it at once, so the other columns of a long listing stay
// plain.
QString blue(const QString& name) { return ESC + "[1;34m" + name + ESC + "[0m"; }
QString cyan(const QString& name) { return ESC + "[1;36m" + name + ESC + "[0m"; }
QString green(const QString& name) { return ESC + "[1;32m" + name + ESC + "[0m"; }


// Refuses every removal and every rename outside the folder `root` (and
// counts it), so that a test of what a command must never remove or move
// away cannot do it.
class RemovalsInside : public fsops::FileSystem {
public:
    explicit RemovalsInside(QString root)
        : m_root(std::move(root))
    {
    }
    // Tests expect 0 here. A command has to decline by its own rules; one that tried and was
    // stopped by this class would still fail the test.
    int refused() const { return m_refused; }

    // Paths arrive as raw bytes and are decoded only for the comparison; the base class gets the
    // bytes unchanged.
    int unlink(const QByteArray& path) override
    {
        return allowed(fsops::decode(path)) ? FileSystem::unlink(path) : refuse();
    }
    // Removal relative to an open folder gives just a name, which says nothing about where it is.
    // The descriptor and the name are joined to a full path before the check.
    int remove_at(int folder_fd, const QByteArray& name, int flags) override
    {
        return allowed(fs_fixture::path_inside(folder_fd, name)) ? FileSystem::remove_at(folder_fd, name, flags) : refuse();
    }
    // Both ends must lie inside the root, since a rename takes an entry away from one place and
    // may replace one at the other.
    int rename(const QByteArray& from, const QByteArray& to, bool replace) override
    {
        return allowed(fsops::decode(from)) && allowed(fsops::decode(to)) ? FileSystem::rename(from, to, replace)
                                                                          : refuse();
    }

private:
    // The empty path names nothing: the system refuses it by itself.
    bool allowed(const QString& path) const { return path.isEmpty() || path.startsWith(m_root + QLatin1Char('/')); }
    // Behaves like a failed system call: errno is set and -1 returned, so the command under test
    // takes its ordinary error path.
    int refuse()
    {
        ++m_refused;
        errno = EPERM;
        return -1;
    }

    // Compared with a "/" added. For the root /tmp/t, the path /tmp/tx/f is therefore outside, and
    // /tmp/t itself may not be removed or renamed either.
    QString m_root;
    int m_refused = 0;
};

} // namespace

class TestFilesCommands : public QObject {
    Q_OBJECT

    CommandRegistry m_registry;

    // Returns a reference, so there is no way to hand back "not found". QVERIFY cannot be used in
    // a function that returns a value; qFatal ends the run instead and names the command.
    Command& command(const QString& name)
    {
        Command* found = m_registry.get_command(name);
        if (!found)
            qFatal("no command %s", qPrintable(name));
        return *found;
    }

private Q_SLOTS:
    // Qt Test calls this slot once before all the others. Every later test relies on the registry
    // being filled here.
    void initTestCase() { register_builtin_commands(m_registry); }

    void registered_in_order_with_plain_descriptions()
    {
        QStringList rows;
        // Only the first seven are compared, so commands registered after them can change without
        // touching this test. Inserting one among them breaks it.
        for (Command* c : m_registry.list_commands().mid(0, 7))
            rows.append(c->name + " = " + c->description);
        QCOMPARE(rows, QStringList({"ls = List directory contents", "cd = Change the shell working directory",
                                    "pwd = Print name of current/working directory", "mkdir = Make directories",
                                    "rm = Remove files or directories", "cp = Copy files and directories",
                                    "mv = Move (rename) files"}));
        TempTree tree(QList<TempTree::Entry>{{"x/", ""}});
        RecordingSession session(tree.root());
        // No --help or --version: ls takes the letters, mkdir makes a folder.
        QCOMPARE(run(command("mkdir"), session, {"--version"}), QString());
        QVERIFY(tree.exists("--version"));
    }

    // The rows hold mostly bare names; the test wraps the remaining coloured ones afterwards.
    // "Docs" and "empty" are coloured here already.
    void ls_short_form_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString docs = blue("Docs");
        // Code point order puts all capitals before small letters: "Zeta" (Z is 90) comes before
        // "b.txt" (b is 98). A sort that follows the user's language would mix them.
        QTest::newRow("sorted by code point, hidden dropped")
            << QStringList() << QStringList({"A.txt", docs, "SETUP.EXE", "Zeta", "b.txt", "dangling", "docs_link",
                                             "run.Py", "x.py"})
                                    .join('\n');
        QTest::newRow("-a keeps dot names") << QStringList({"-a"})
                                            << QStringList({".git", "A.txt", docs, "SETUP.EXE", "Zeta", "b.txt",
                                                            "dangling", "docs_link", "run.Py", "x.py"})
                                                   .join('\n');
        // -h only changes how sizes are written, and the short form has none, so the output equals
        // that of a plain "ls Docs".
        QTest::newRow("-h without l is short") << QStringList({"-h", "Docs"}) << blue("empty") + "\ninner.txt";
        // "other" does not exist, yet no error is expected: operands after the first are not
        // looked at.
        QTest::newRow("only the first operand") << QStringList({"Docs", "other"}) << blue("empty") + "\ninner.txt";
        QTest::newRow("missing") << QStringList({"missing"})
                                 << "ls: cannot access '<root>/missing': No such file or directory";
        // ls takes folders only. A regular file is an error of its own, with other words than a
        // missing name.
        QTest::newRow("a file") << QStringList({"b.txt"}) << "ls: error: Not a directory: '<root>/b.txt'";
        QTest::newRow("empty folder") << QStringList({"Docs/empty"}) << "";
    }

    void ls_short_form()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        TempTree tree;
        // The names set traps for the colouring: "x.py/" is a folder with a script's ending,
        // "run.Py" and "SETUP.EXE" have endings in unusual case, and the two links lead to nothing
        // and to a folder.
        build(tree, {"b.txt", "A.txt", ".git=", "Docs/inner.txt", "Docs/empty/", "SETUP.EXE", "run.Py", "Zeta",
                     "x.py/", "dangling@nowhere", "docs_link@Docs"});
        RecordingSession session(tree.root());
        int calls = 0;
        expected = expand(tree, expected);
        expected.replace("SETUP.EXE", green("SETUP.EXE")).replace("run.Py", green("run.Py"));
        // Anchored to a whole line so that only an entry named exactly x.py is wrapped. It is
        // blue, not green: being a folder counts before the ending of the name.
        expected.replace(QRegularExpression("^x\\.py$", QRegularExpression::MultilineOption), blue("x.py"));
        // A link is cyan whatever it leads to. docs_link is not blue though its target is a
        // folder, and the dangling link is listed all the same.
        expected.replace("dangling", cyan("dangling")).replace("docs_link", cyan("docs_link"));
        QCOMPARE(run(command("ls"), session, args, &calls), expected);
        // ls hands over its result once even when the folder is empty and the text is "". The
        // commands in file_management differ: when silent they make no call at all.
        QCOMPARE(calls, 1);
    }

    void ls_long_form()
    {
        TempTree tree;
        // five.txt holds the five bytes "12345", while big.bin is filled with 12345 bytes below.
        // One size has one digit and the other five, which shows the padding.
        build(tree, {"five.txt=12345", "big.bin", "sub/", "dangling@nowhere", ".hidden=x"});
        tree.write_file("big.bin", QByteArray(12345, 'x'));
        ::chmod(tree.path("five.txt").toUtf8().constData(), 04754);
        const qint64 when = QDateTime(QDate(2024, 3, 7), QTime(9, 5)).toSecsSinceEpoch();
        for (const char* name : {"five.txt", "big.bin", "sub"})
            set_mtime(tree.path(name), when);
        // A folder's own size depends on the file system, so it is read from the disk instead of
        // being written into the expected text.
        const QString folder_size = QString::number(fsops::status(tree.path("sub"))->st_size);
        // The size column is at least five wide and grows with the longest size. A folder of 4096
        // bytes leaves it at 5; one of 1048576 bytes would make it 7.
        const int width = std::max<int>(5, folder_size.size());
        RecordingSession session(tree.root());

        // The long form gives the dangling link no line, unlike the short form. Mode 04754 reads
        // "rwsr-xr--": the set-user-ID bit turns the owner's x into s.
        const QString expected = QStringList({
                                                 "-rw-r--r-- " + QString("12345").rightJustified(width) + " Mar 07 09:05 big.bin",
                                                 "-rwsr-xr-- " + QString("5").rightJustified(width) + " Mar 07 09:05 five.txt",
                                                 "drwxr-xr-x " + folder_size.rightJustified(width) + " Mar 07 09:05 " + blue("sub"),
                                             })
                                     .join('\n');
        ::chmod(tree.path("sub").toUtf8().constData(), 0755);
        ::chmod(tree.path("big.bin").toUtf8().constData(), 0644);
        // The modes of sub and big.bin are set explicitly just above, so the result does not hang
        // on the umask. Changing a mode leaves the modification time alone, so the times set
        // earlier still hold.
        QCOMPARE(run(command("ls"), session, {"-l"}), expected);

        const QStringList human = run(command("ls"), session, {"-lh"}).split('\n');
        QCOMPARE(human.size(), 3);
        // 12345 / 1024 is 12.056, which at one decimal gives 12.1 and not 12.0 only if it is
        // rounded up.
        QVERIFY2(human.at(0).startsWith("-rw-r--r-- 12.1K Mar 07 09:05 big.bin"), qPrintable(human.at(0)));
        // The padding is again to five: "5B" gets three blanks before it, after the one blank that
        // separates the columns.
        QVERIFY2(human.at(1).startsWith("-rwsr-xr--    5B "), qPrintable(human.at(1)));

        // --all is read letter by letter: -, a, l, l.
        QVERIFY(run(command("ls"), session, {"--all"}).split('\n').first().endsWith(" .hidden"));
        // An empty folder gives no text in the long form, not even a line with a total.
        QCOMPARE(run(command("ls"), session, {"-l", "sub"}), QString());
    }

    // Two names that differ in one byte that is not UTF-8 are two entries:
    // both listed, in long form too, shown with U+FFFD.
    void ls_lists_names_that_are_not_utf8_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("short") << QStringList();
        QTest::newRow("long") << QStringList({"-l"});
    }

    void ls_lists_names_that_are_not_utf8()
    {
        QFETCH(QStringList, args);
        TempTree tree;
        // The two names differ only in the byte after "caf", E9 against E8. Neither byte starts a
        // valid UTF-8 sequence here, since a "." follows.
        for (const char* name : {"caf\xe9.txt", "caf\xe8.txt"}) {
            // The path is put together from bytes and opened with the system call, because a
            // QString could not carry the odd byte through to the disk unchanged.
            const QByteArray path = QFile::encodeName(tree.root()) + '/' + name;
            // O_EXCL makes the second open fail if both names ever came out as the same file, so
            // the test cannot go on with one entry only.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        RecordingSession session(tree.root());
        const QStringList lines = run(command("ls"), session, args).split('\n');
        // Both lines look alike once the byte is replaced, so their number is what shows that no
        // entry was merged or dropped.
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines)
            QVERIFY2(line.endsWith(QStringLiteral("caf\uFFFD.txt")), qPrintable(line));
    }

    void ls_size_and_mode_texts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0B";
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1.0K";
        // 1280 / 1024 is exactly 1.25, a tie at one decimal. Rounding half to even gives 1.2,
        // where rounding half up would give 1.3.
        QTest::newRow("1280 rounds half to even") << qint64(1280) << "1.2K";
        QTest::newRow("1536") << qint64(1536) << "1.5K";
        // The unit is chosen before rounding. 1048575 is one byte short of a mebibyte, so it stays
        // in K, and 1023.999 then rounds to 1024.0.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0K";
        // The cast on the first factor makes the whole product 64-bit; 3221225472 does not fit in
        // a 32-bit int.
        QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024 << "3.0G";
    }

    void ls_size_and_mode_texts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(files_detail::human_size(bytes), text);
        // The sticky bit takes the place of the others' x: "t" when x is set as well (01777), "T"
        // when it is not (01776).
        QCOMPARE(files_detail::mode_text(S_IFDIR | 01777), QStringLiteral("drwxrwxrwt"));
        QCOMPARE(files_detail::mode_text(S_IFDIR | 01776), QStringLiteral("drwxrwxrwT"));
        // The set-group-ID bit works the same way in the group's place: 02750 gives the group r-x,
        // so the x becomes a small "s".
        QCOMPARE(files_detail::mode_text(S_IFREG | 02750), QStringLiteral("-rwxr-s---"));
        // 04644 sets the user-ID bit on a file its owner cannot execute, hence the capital "S".
        QCOMPARE(files_detail::mode_text(S_IFREG | 04644), QStringLiteral("-rwSr--r--"));
        QCOMPARE(files_detail::mode_text(S_IFIFO | 0600), QStringLiteral("prw-------"));
    }

    void ls_sizes_have_a_point_whatever_the_locale()
    {
        DecimalCommaLocale comma;
        // The locale has to be in force for the checks to mean anything. Where none can be set up
        // the test is skipped, as it would otherwise pass without testing the point.
        if (!comma.active())
            QSKIP("no decimal-comma locale can be made here");
        QCOMPARE(files_detail::human_size(1536), QStringLiteral("1.5K"));
        // The shift is done on a qint64 because bit 50 is beyond a 32-bit int. The result also
        // covers the petabyte unit, which the size table does not reach.
        QCOMPARE(files_detail::human_size(qint64(1) << 50), QStringLiteral("1.0P"));
    }

    void cd_and_pwd()
    {
        TempTree tree;
        build(tree, {"Docs/", "file.txt", "home_docs/"});
        RecordingSession session(tree.root() + "/Docs");

        // pwd pays no heed to operands: extra words are no error.
        QCOMPARE(run(command("pwd"), session, {"extra", "words"}), tree.path("Docs"));
        QCOMPARE(run(command("cd"), session, {".."}), QString());
        QCOMPARE(session.cwd(), tree.root());
        // "-" is an ordinary name to cd, not the previous folder, so it is looked up in the
        // current folder and not found there.
        QCOMPARE(run(command("cd"), session, {"-"}), "cd: " + tree.path("-") + ": No such file or directory");
        QCOMPARE(run(command("cd"), session, {"file.txt"}), "cd: " + tree.path("file.txt") + ": No such file or directory");
        // Only the first operand counts. Docs exists, but cd does not fall back to it.
        QCOMPARE(run(command("cd"), session, {"missing", "Docs"}), "cd: " + tree.path("missing") + ": No such file or directory");
        // Three failed attempts in a row must have left the session where it was.
        QCOMPARE(session.cwd(), tree.root());
        // Without an operand cd goes to the home folder.
        QCOMPARE(run(command("cd"), session, {}), QString());
        QCOMPARE(session.cwd(), QDir::homePath());
        QDir().mkpath(QDir::homePath() + "/Sub");
        QCOMPARE(run(command("cd"), session, {QDir::homePath() + "/Sub"}), QString());
        QCOMPARE(session.cwd(), QDir::homePath() + "/Sub");
        QCOMPARE(run(command("cd"), session, {"/"}), QString());
        // The root is its own parent, so ".." succeeds there and the session stays at "/".
        QCOMPARE(run(command("cd"), session, {".."}), QString());
        QCOMPARE(session.cwd(), QStringLiteral("/"));
        // Each successful cd is recorded, even the last one, which went from "/" to "/". The three
        // failed ones leave no trace.
        QCOMPARE(session.directory_changes(),
                 QStringList({tree.root(), QDir::homePath(), QDir::homePath() + "/Sub", "/", "/"}));
    }

    // In a setup, "name/" makes a folder, "name=text" a file with that text and "name@target" a
    // symbolic link. Listings mark folders with a final "/"; links appear without one, even when
    // they lead to a folder.
    void file_management_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("listing");

        const QStringList none;
        QTest::newRow("mkdir alone") << none << "mkdir" << none << "mkdir: missing operand" << none;
        // mkdir has no options: "-p" becomes a folder like the other words. Parents are made
        // without being asked for, and the existing "a" is no error.
        QTest::newRow("mkdir with parents, twice fine")
            << QStringList({"a/"}) << "mkdir" << QStringList({"a", "b/c", "-p"}) << ""
            << QStringList({"-p/", "a/", "b/", "b/c/"});
        // An existing file and a path that runs through a file have different messages. Neither
        // stops the line, so "ok" is still made.
        QTest::newRow("mkdir on a file, then under a file")
            << QStringList({"f=1"}) << "mkdir" << QStringList({"f", "f/sub", "ok"})
            << "mkdir: cannot create directory 'f': File exists\n"
               "mkdir: cannot create directory 'f/sub': Not a directory"
            << QStringList({"f", "ok/"});

        QTest::newRow("rm alone") << none << "rm" << none << "rm: missing operand" << none;
        // With -f, having nothing to remove is no error. The file "a" shows that nothing is
        // removed by default.
        QTest::newRow("rm -f alone") << QStringList({"a="}) << "rm" << QStringList({"-f"}) << "" << QStringList({"a"});
        QTest::newRow("rm missing and present")
            << QStringList({"b=", "c="}) << "rm" << QStringList({"a", "b", "x"})
            << "rm: cannot remove 'a': No such file or directory\nrm: cannot remove 'x': No such file or directory"
            << QStringList({"c"});
        QTest::newRow("rm -f missing and present") << QStringList({"b="}) << "rm" << QStringList({"-f", "a", "b"}) << "" << none;
        QTest::newRow("rm folder without -r")
            << QStringList({"dir/f="}) << "rm" << QStringList({"dir"}) << "rm: cannot remove 'dir': Is a directory"
            << QStringList({"dir/", "dir/f"});
        // These three spellings, and no others tried here, turn recursion on.
        for (const char* flag : {"-r", "-R", "-rf"})
            QTest::newRow(qPrintable(QString("rm ") + flag + " folder"))
                << QStringList({"dir/sub/f=", "keep="}) << "rm" << QStringList({flag, "dir"}) << "" << QStringList({"keep"});
        // Such a word does not switch recursion on, but it is not taken for a file name either:
        // the only complaint is about "dir".
        for (const char* flag : {"-fr", "-Rf", "--recursive"})
            QTest::newRow(qPrintable(QString("rm ") + flag + " is no switch"))
                << QStringList({"dir/"}) << "rm" << QStringList({flag, "dir"}) << "rm: cannot remove 'dir': Is a directory"
                << QStringList({"dir/"});
        // The link itself stays too. Both the link and the folder behind it must be in the listing
        // afterwards.
        QTest::newRow("rm -r through a link to a folder removes nothing")
            << QStringList({"dir/f=", "lnk@dir"}) << "rm" << QStringList({"-r", "lnk"})
            << "rm: cannot remove 'lnk': Cannot remove a folder tree through a symbolic link"
            << QStringList({"dir/", "dir/f", "lnk"});
        // Whether a word names a folder is asked of the link's target, so a link to a folder is
        // refused like the folder itself.
        QTest::newRow("rm link to a folder without -r")
            << QStringList({"dir/", "lnk@dir"}) << "rm" << QStringList({"lnk"}) << "rm: cannot remove 'lnk': Is a directory"
            << QStringList({"dir/", "lnk"});
        QTest::newRow("rm link to a file removes the link only")
            << QStringList({"f=data", "lnk@f"}) << "rm" << QStringList({"lnk"}) << "" << QStringList({"f"});
        // Existence is judged through the link as well. A link that leads nowhere counts as
        // missing, and its entry is left in place.
        QTest::newRow("rm dangling link is missing and stays")
            << QStringList({"lnk@nowhere"}) << "rm" << QStringList({"lnk"})
            << "rm: cannot remove 'lnk': No such file or directory" << QStringList({"lnk"});
        // Inside the tree, links are removed as entries. One target is relative and one absolute,
        // and both lead to "keep", which must survive with its file.
        QTest::newRow("rm -r never follows a link out")
            << QStringList({"dir/in=", "keep/k=", "dir/out@../keep", "dir/abs@<root>/keep/k"}) << "rm"
            << QStringList({"-r", "dir"}) << "" << QStringList({"keep/", "keep/k"});

        QTest::newRow("cp alone") << QStringList({"a="}) << "cp" << QStringList({"a"}) << "cp: missing file operand"
                                  << QStringList({"a"});
        QTest::newRow("cp replaces silently") << QStringList({"a.txt=new", "b.txt=old"}) << "cp"
                                              << QStringList({"a.txt", "b.txt"}) << "" << QStringList({"a.txt", "b.txt"});
        QTest::newRow("cp into a folder") << QStringList({"a.txt=x", "Docs/"}) << "cp" << QStringList({"a.txt", "Docs"})
                                          << "" << QStringList({"Docs/", "Docs/a.txt", "a.txt"});
        // The parent "new" does not exist and is made on the way.
        QTest::newRow("cp a tree, no option needed")
            << QStringList({"dir/a=1", "dir/s/b=2"}) << "cp" << QStringList({"dir", "new/deeper"}) << ""
            << QStringList({"dir/", "dir/a", "dir/s/", "dir/s/b", "new/", "new/deeper/", "new/deeper/a",
                            "new/deeper/s/", "new/deeper/s/b"});
        // cp wants a destination for a tree that does not exist yet. It does not put "dir" inside
        // "old", as mv does with two folders.
        QTest::newRow("cp a tree onto a folder")
            << QStringList({"dir/a=1", "old/"}) << "cp" << QStringList({"dir", "old"})
            << "cp: error: File exists: '<root>/old'" << QStringList({"dir/", "dir/a", "old/"});
        QTest::newRow("cp onto itself") << QStringList({"a.txt=x"}) << "cp" << QStringList({"a.txt", "a.txt"})
                                        << "cp: error: '<root>/a.txt' and '<root>/a.txt' are the same file"
                                        << QStringList({"a.txt"});
        // With no options, "-r" is the source and "dir" the destination. The message is about the
        // missing "-r", and "copy" is not made.
        QTest::newRow("cp -r is a source") << QStringList({"dir/"}) << "cp" << QStringList({"-r", "dir", "copy"})
                                           << "cp: error: No such file or directory: '<root>/-r'" << QStringList({"dir/"});
        // Refused before anything is made: "dir/a/b" is not in the listing. Otherwise the copy
        // would keep finding its own output as new content.
        QTest::newRow("cp a folder into its own subtree")
            << QStringList({"dir/a/"}) << "cp" << QStringList({"dir", "dir/a/b"})
            << "cp: error: cannot copy a directory, '<root>/dir', into itself, '<root>/dir/a/b'"
            << QStringList({"dir/", "dir/a/"});
        // Links are followed when copying, and "up" leads back to "dir", which would never end. cp
        // stops at the second visit, but what it copied before that, copy/f and copy/sub/, stays.
        QTest::newRow("cp through a link cycle")
            << QStringList({"dir/f=1", "dir/sub/up@.."}) << "cp" << QStringList({"dir", "copy"})
            << "cp: error: '<root>/dir/sub/up' -> '<root>/copy/sub/up': symbolic link loop"
            << QStringList({"copy/", "copy/f", "copy/sub/", "dir/", "dir/f", "dir/sub/", "dir/sub/up"});

        QTest::newRow("mv alone") << none << "mv" << none << "mv: missing file operand" << none;
        QTest::newRow("mv replaces silently") << QStringList({"a.txt=new", "b.txt=old"}) << "mv"
                                              << QStringList({"a.txt", "b.txt"}) << "" << QStringList({"b.txt"});
        // The third word "z" is ignored, without a message.
        QTest::newRow("mv into a folder") << QStringList({"a.txt=x", "Docs/"}) << "mv" << QStringList({"a.txt", "Docs", "z"})
                                          << "" << QStringList({"Docs/", "Docs/a.txt"});
        // Replacing happens only when the file is named as the destination, as in the row "mv
        // replaces silently". When a folder is named, an entry of that name inside it is kept and
        // the move fails.
        QTest::newRow("mv into a folder that has the name")
            << QStringList({"a.txt=x", "Docs/a.txt=y"}) << "mv" << QStringList({"a.txt", "Docs"})
            << "mv: error: Destination path '<root>/Docs/a.txt' already exists"
            << QStringList({"Docs/", "Docs/a.txt", "a.txt"});
        QTest::newRow("mv a folder onto a folder goes inside")
            << QStringList({"a/f=", "b/"}) << "mv" << QStringList({"a", "b"}) << "" << QStringList({"b/", "b/a/", "b/a/f"});
        QTest::newRow("mv a folder into itself")
            << QStringList({"dir/sub/"}) << "mv" << QStringList({"dir", "dir/sub"})
            << "mv: error: Cannot move a directory '<root>/dir' into itself '<root>/dir/sub'."
            << QStringList({"dir/", "dir/sub/"});
        // A failed mv names both paths, where cp names only the one that is missing.
        QTest::newRow("mv a missing source") << none << "mv" << QStringList({"missing", "x"})
                                             << "mv: error: No such file or directory: '<root>/missing' -> '<root>/x'"
                                             << none;
    }

    void file_management()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QFETCH(QStringList, listing);
        TempTree tree;
        // The setup goes through expand as well as the expected text, because one row has a link
        // whose target is an absolute path inside the tree.
        for (QString& spec : setup)
            spec = expand(tree, spec);
        build(tree, setup);
        RecordingSession session(tree.root());
        int calls = 0;
        QCOMPARE(run(command(name), session, args, &calls), expand(tree, expected));
        // A command gathers its messages and hands them over together: two errors still make one
        // call, and a silent success makes none.
        QCOMPARE(calls, expected.isEmpty() ? 0 : 1);
        QCOMPARE(tree.listing(), listing);
    }

    // rm -r never takes away the folder the session is in, its parent or the
    // root, whatever word names them, nor reads an empty word as the current
    // folder; the line's other operands go as usual. The session stands in
    // "work", and no removal outside the tree can happen, should these rules
    // ever fail.
    void rm_refuses_dot_dot_dot_empty_and_root_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("listing");

        // "work/gone" is absent on purpose. It is the operand after the refused word, and its
        // removal shows that the line went on.
        const QStringList gone = {"file", "work/", "work/keep", "work/x/", "work/x/f"};
        const QString dots = "rm: refusing to remove '.' or '..' directory: skipping '%1'";
        // The rule looks at the last part of the word as written, with extra slashes skipped.
        // "x/.." is the session's own folder and "../work/.." its parent, but both are refused for
        // their ending, without working that out.
        for (const char* word : {".", "..", "./", "x/.", "x/..", "x//.", "../work/..", "x/./"})
            QTest::addRow("rm -r %s", word) << QStringList({"-r", word, "gone"}) << dots.arg(word) << gone;
        QTest::newRow("rm -rf . still refuses") << QStringList({"-rf", ".", "gone"}) << dots.arg(".") << gone;
        QTest::newRow("rm -r empty word")
            << QStringList({"-r", "", "gone"}) << "rm: cannot remove '': No such file or directory" << gone;
        QTest::newRow("rm empty word") << QStringList({"", "gone"}) << "rm: cannot remove '': No such file or directory"
                                       << gone;
        // -f silences the message about the empty word, but it must not turn the word into the
        // current folder: work/keep and work/x stay.
        QTest::newRow("rm -rf empty word") << QStringList({"-rf", "", "gone"}) << "" << gone;
        // The second place is filled only when the word is not written as a plain "/": "//" adds
        // that it is the same folder.
        const QString root = "rm: it is dangerous to operate recursively on '%1'%2\n"
                             "rm: use --no-preserve-root to override this failsafe";
        QTest::newRow("rm -r /") << QStringList({"-r", "/", "gone"}) << root.arg("/", "") << gone;
        QTest::newRow("rm -rf //") << QStringList({"-rf", "//", "gone"}) << root.arg("//", " (same as '/')") << gone;
        // "/." would fit both rules. The one about dots comes first, so its message is the one
        // expected.
        QTest::newRow("rm -r /.") << QStringList({"-r", "/.", "gone"}) << dots.arg("/.") << gone;
        // Without -r every folder stays as before.
        for (const char* word : {".", "..", "/"})
            QTest::addRow("rm %s", word) << QStringList({word, "gone"})
                                         << QString("rm: cannot remove '%1': Is a directory").arg(word) << gone;
        // A word that names a folder by its text is no file of that name.
        QTest::newRow("rm file/") << QStringList({"keep/", "gone"}) << "rm: cannot remove 'keep/': Not a directory"
                                  << gone;
        // "keep" is a file, so "keep/." names nothing. That error comes before the refusal of dot
        // words, which applies to folders.
        QTest::newRow("rm -r file/.") << QStringList({"-r", "keep/.", "gone"})
                                      << "rm: cannot remove 'keep/.': Not a directory" << gone;
        QTest::newRow("rm -r folder/ goes") << QStringList({"-r", "x/", "gone"}) << ""
                                            << QStringList({"file", "work/", "work/keep"});
        // ".." in the middle of a word is fine, only the ending counts. "gone" is not on this
        // line, so it is still listed afterwards.
        QTest::newRow("rm -r ../work/x goes") << QStringList({"-r", "../work/x"}) << ""
                                              << QStringList({"file", "work/", "work/gone", "work/keep"});
    }

    void rm_refuses_dot_dot_dot_empty_and_root()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QFETCH(QStringList, listing);
        TempTree tree;
        build(tree, {"file=", "work/gone=", "work/keep=", "work/x/f="});
        // The guard is declared before the override that refers to it, so it is destroyed after
        // it. The other way round, the override would for a moment point at a dead object.
        RemovalsInside guard(tree.root());
        const platform::ScopedOverride<fsops::FileSystem> in_place(guard);
        RecordingSession session(tree.path("work"));
        QCOMPARE(run(command("rm"), session, args), expected);
        QCOMPARE(tree.listing(), listing);
        // The listing alone cannot prove the rule, since the guard would keep outside entries in
        // place too. A count of 0 shows that rm never tried.
        QCOMPARE(guard.refused(), 0);
    }

    // An empty word names no file, as with the system's tools: no command
    // reads it as the current folder, so none changes, moves, copies,
    // archives or lists that folder (find's empty start is the current
    // folder by its own rule); each says the name '' is not there in its
    // own words, and the line's other operands go as usual (placed
    // outside the folder, so that its time shows any change in it). A word
    // ending in "." or ".." is not moved. The session stands in top/work.
    void empty_word_names_no_file_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("new_entries");
        QTest::addColumn<QString>("made_private");

        const QStringList none;
        const QString missing = "No such file or directory";
        // Most rows only give a line and a message; the two last arguments default to nothing new
        // in the tree and no mode changed.
        const auto row = [&](const char* tag, const QStringList& line, const QString& expected,
                             const QStringList& new_entries = {}, const QString& made_private = {}) {
            QTest::newRow(tag) << line << expected << new_entries << made_private;
        };
        row("chmod", {"chmod", "700", ""}, "chmod: cannot access '': " + missing);
        // "../keep" is top/keep, the one entry whose mode is expected to end as 0700. The folder
        // the session stands in must not get it.
        row("chmod -R", {"chmod", "-R", "700", "", "../keep"}, "chmod: cannot access '': " + missing, none, "top/keep");
        row("mv from", {"mv", "", "../moved"}, "mv: error: " + missing + ": '' -> '<root>/top/moved'");
        // The destination folder is joined with the source's name, and with an empty name that
        // leaves the folder's own path in the message.
        row("mv into a folder", {"mv", "", "sub"}, "mv: error: " + missing + ": '' -> '<root>/top/work/sub'");
        row("mv onto", {"mv", "../keep", ""}, "mv: error: " + missing + ": ''");
        // The word is resolved before the message is made, so "." shows up as top/work. The
        // refusal comes from the word's ending.
        row("mv .", {"mv", ".", "../moved"},
            "mv: error: Device or resource busy: '<root>/top/work' -> '<root>/top/moved'");
        row("mv ..", {"mv", "..", "../../moved"}, "mv: error: Device or resource busy: '<root>/top' -> '<root>/moved'");
        // "sub/." is a folder that could be moved under its plain name "sub"; the "." at the end
        // is what forbids it.
        row("mv sub/.", {"mv", "sub/.", "../moved"},
            "mv: error: Device or resource busy: '<root>/top/work/sub' -> '<root>/top/moved'");
        row("cp from", {"cp", "", "../copy"}, "cp: error: " + missing + ": ''");
        row("cp onto", {"cp", "../keep", ""}, "cp: error: " + missing + ": ''");
        row("touch", {"touch", "", "../new"}, "touch: cannot touch '': " + missing, {"top/new"});
        row("mkdir", {"mkdir", "", "../new"}, "mkdir: cannot create directory '': " + missing, {"top/new/"});
        row("ln, hard", {"ln", "", "../link"}, "ln: failed to access '': " + missing);
        // ln adds this note to failures to make a symbolic link; the rows for hard links go
        // without it.
        const QString note = "\n(Note: On Windows, Developer Mode must be enabled or run as Administrator)";
        // -f may remove f.txt only once the link can be made. An early removal would lose the file
        // here, as the empty target fails.
        row("ln -sf keeps what stands there", {"ln", "-sf", "", "f.txt"},
            "ln: failed to create symbolic link 'f.txt': " + missing + note);
        row("ln -f keeps what stands there", {"ln", "-f", "", "f.txt"}, "ln: failed to access '': " + missing);
        row("ln -s, link name", {"ln", "-s", "../keep", ""}, "ln: failed to create symbolic link '': " + missing + note);
        row("ls", {"ls", ""}, "ls: cannot access '': " + missing);
        // "keep" holds the single byte "k", and du gives 1 for it under the word as typed.
        row("du", {"du", "", "../keep"}, "du: cannot access '': " + missing + "\n1\t../keep");
        // The archive is made from the operands that can be read, so a.tar is expected although
        // one member failed.
        row("tar -c, member", {"tar", "-cf", "../a.tar", "", "f.txt"}, "tar: : Cannot stat: " + missing, {"top/a.tar"});
        row("zip -r, input", {"zip", "-r", "../a.zip", "", "f.txt"}, "zip: warning: : " + missing + "\n  adding: f.txt",
            {"top/a.zip"});
        row("unzip", {"unzip", ""}, "unzip: cannot find or open ");
        row("unzip -l", {"unzip", "-l", ""}, "unzip: cannot find or open ");
        row("cat", {"cat", "", "f.txt"}, "cat: : " + missing + "\ntext");
        // With two operands each part gets a header. The one for the empty word is not printed,
        // yet the blank line before the next header is.
        row("head", {"head", "", "f.txt"}, "head: cannot open '' for reading: " + missing + "\n\n==> f.txt <==\ntext");
        row("tail", {"tail", "", "f.txt"}, "tail: cannot open '' for reading: " + missing + "\n\n==> f.txt <==\ntext");
        // "text" has no newline, so wc counts 0 lines, 1 word and 4 bytes. The total repeats those
        // numbers since the empty word adds nothing.
        row("wc", {"wc", "", "f.txt"}, "wc: : " + missing + "\n   0    1    4 f.txt\n   0    1    4 total");
        // The file name stands before the count because two operands were given, though only one
        // could be read.
        row("grep", {"grep", "-c", "t", "", "f.txt"}, "grep: : " + missing + "\nf.txt:1");
        row("sed", {"sed", "s/t/T/", "", "f.txt"}, "sed: cannot read : " + missing + "\nText");
        row("awk", {"awk", "{print $1}", "", "f.txt"}, "awk: cannot open : " + missing + "\ntext");
        row("sort", {"sort", "", "f.txt"}, "sort: cannot read: : " + missing + "\ntext");
        row("uniq", {"uniq", ""}, "uniq: : " + missing);
        row("diff", {"diff", "", "f.txt"}, "diff: : " + missing);
        row("source", {"source", ""}, "source: : " + missing);
        // df prints its heading before it looks at the operand, so the error comes below an empty
        // table.
        row("df", {"df", ""}, "Filesystem            1K-blocks       Used      Avail   Use% Mounted on\ndf: : " + missing);
    }

    void empty_word_names_no_file()
    {
        QFETCH(QStringList, line);
        QFETCH(QString, expected);
        QFETCH(QStringList, new_entries);
        QFETCH(QString, made_private);
        TempTree tree;
        build(tree, {"top/keep=k", "top/work/f.txt=text", "top/work/sub/s.txt=s"});
        // Each entry's mode before; each but "top", where other operands
        // make entries, keeps its time too.
        const QMap<QString, mode_t> modes = {{"top", 0755},           {"top/keep", 0644},     {"top/work", 0755},
                                             {"top/work/f.txt", 0644}, {"top/work/sub", 0755}, {"top/work/sub/s.txt", 0644}};
        for (auto entry = modes.begin(); entry != modes.end(); ++entry) {
            // Modes are set outright so that the umask plays no part in the comparison afterwards.
            QCOMPARE(::chmod(QFile::encodeName(tree.path(entry.key())).constData(), entry.value()), 0);
            // A time far in the past: adding, removing or renaming an entry in a folder, or
            // writing to a file, would replace it with the present. Setting a child's time does
            // not touch its parent's, so the order of this loop is free.
            set_mtime(tree.path(entry.key()), 1500000000);
        }
        // The expected listing is what stands there now plus the row's new entries. It has to be
        // taken before the command runs.
        QStringList listing = tree.listing() + new_entries;
        listing.sort();
        RemovalsInside guard(tree.root());
        const platform::ScopedOverride<fsops::FileSystem> in_place(guard);
        RecordingSession session(tree.path("top/work"));
        // The first word picks the command, and taking it off leaves just the arguments in the
        // line.
        const QString name = line.takeFirst();
        QCOMPARE(run(command(name), session, line), expand(tree, expected));
        QCOMPARE(tree.listing(), listing);
        for (auto entry = modes.begin(); entry != modes.end(); ++entry) {
            // Read without following links, so an entry replaced by a link to an equal file would
            // be noticed.
            const auto status = fsops::link_status(tree.path(entry.key()));
            QVERIFY2(status, qPrintable(entry.key()));
            // The mask keeps the permission bits and the three special ones and drops the file
            // type. Only the entry named by the row may differ from its mode before.
            QCOMPARE(status->st_mode & 07777, entry.key() == made_private ? mode_t(0700) : entry.value());
            // Rows such as touch and mkdir add entries to "top" with their second operand, which
            // changes its time rightly.
            if (entry.key() != "top")
                QCOMPARE(qint64(status->st_mtime), qint64(1500000000));
        }
        QCOMPARE(tree.read_file("top/work/f.txt"), QByteArray("text"));
        QCOMPARE(guard.refused(), 0);
    }

    // A word ending in "/" or "/." names a folder, as the system reads it:
    // for the file f, "f/" names nothing, and for the missing m, "m/" is no
    // new file. No command reads, writes, moves, links or archives f in its
    // place, nor makes a file m; each says why in its own words.
    void name_ending_in_a_separator_names_a_folder_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("new_entries");

        const QString not_folder = "Not a directory";
        const QString note = "\n(Note: On Windows, Developer Mode must be enabled or run as Administrator)";
        // "%W" is the word, "%P" its path.
        const auto file_row = [&](const char* tag, const QStringList& line, const QString& expected,
                                  const QStringList& new_entries = {}) {
            // Each row runs twice, with "f/" and "f/.", since both endings ask for a folder.
            for (const char* word : {"f/", "f/."}) {
                QStringList words = line;
                words.replaceInStrings("%W", word);
                // The path in messages ends in "f/" for both words: the final "." is dropped, but
                // the separator must stay, or the message would name the file itself.
                QTest::addRow("%s %s", tag, word)
                    << words << QString(expected).replace("%W", word).replace("%P", "<root>/f/") << new_entries;
            }
        };
        file_row("cat", {"cat", "%W"}, "cat: %W: " + not_folder);
        file_row("head", {"head", "%W"}, "head: cannot open '%W' for reading: " + not_folder);
        file_row("tail", {"tail", "%W"}, "tail: cannot open '%W' for reading: " + not_folder);
        file_row("wc", {"wc", "%W"}, "wc: %W: " + not_folder);
        file_row("grep", {"grep", "t", "%W"}, "grep: %W: " + not_folder);
        file_row("awk", {"awk", "{print}", "%W"}, "awk: cannot open %W: " + not_folder);
        file_row("sort", {"sort", "%W"}, "sort: cannot read: %W: " + not_folder);
        file_row("uniq", {"uniq", "%W"}, "uniq: %W: " + not_folder);
        // The second file is good, so the one message must be about the first.
        file_row("diff", {"diff", "%W", "x"}, "diff: %W: " + not_folder);
        file_row("sed -i", {"sed", "-i", "s/t/T/", "%W"}, "sed: cannot read %W: " + not_folder);
        file_row("source", {"source", "%W"}, "source: %P: " + not_folder);
        file_row("ls", {"ls", "%W"}, "ls: cannot access '%P': " + not_folder);
        file_row("cd", {"cd", "%W"}, "cd: %P: " + not_folder);
        file_row("du", {"du", "%W"}, "du: cannot access '%W': " + not_folder);
        file_row("find", {"find", "%W"}, "find: `%W': " + not_folder);
        file_row("chmod", {"chmod", "600", "%W"}, "chmod: cannot access '%W': " + not_folder);
        file_row("df", {"df", "%W"},
                 "Filesystem            1K-blocks       Used      Avail   Use% Mounted on\ndf: %P: " + not_folder);
        file_row("cp from", {"cp", "%W", "y"}, "cp: error: " + not_folder + ": '%P'");
        file_row("cp onto", {"cp", "x", "%W"}, "cp: error: " + not_folder + ": '%P'");
        file_row("mv from", {"mv", "%W", "y"}, "mv: error: " + not_folder + ": '%P' -> '<root>/y'");
        file_row("mv onto", {"mv", "x", "%W"}, "mv: error: " + not_folder + ": '%P'");
        file_row("touch", {"touch", "%W"}, "touch: cannot touch '%W': " + not_folder);
        // Under -c a name that is not there would normally pass without a word; a file named as a
        // folder is still reported.
        file_row("touch -c", {"touch", "-c", "%W"}, "touch: setting times of '%W': " + not_folder);
        file_row("ln -s", {"ln", "-s", "x", "%W"}, "ln: failed to create symbolic link '%W': " + not_folder + note);
        // -f must not clear the way here: f, with its text, has to outlive the failed link.
        file_row("ln -sf", {"ln", "-sf", "x", "%W"}, "ln: failed to create symbolic link '%W': " + not_folder + note);
        file_row("ln -f, link", {"ln", "-f", "x", "%W"}, "ln: failed to create link '%W': " + not_folder);
        file_row("ln, target", {"ln", "%W", "l"}, "ln: failed to access '%W': " + not_folder);
        // The archive is the output in this row, so writing to it would have replaced the text of
        // f.
        file_row("tar -c, archive", {"tar", "-cf", "%W", "x"}, "tar: Error: " + not_folder + ": '%P'");
        // The only member fails, and the archive is made nevertheless.
        file_row("tar -c, member", {"tar", "-cf", "a.tar", "%W"}, "tar: %W: Cannot stat: " + not_folder, {"a.tar"});
        file_row("tar -t", {"tar", "-tf", "%W"}, "tar: %W: Cannot open: " + not_folder);
        file_row("tar -x", {"tar", "-xf", "%W"}, "tar: %W: Cannot open: " + not_folder);
        file_row("zip, input", {"zip", "a.zip", "%W", "x"}, "zip: warning: %W: " + not_folder + "\n  adding: x",
                 {"a.zip"});
        file_row("unzip", {"unzip", "%W"}, "unzip: cannot find or open %W");

        // These words name something that does not exist. No row expects a new entry, so neither a
        // file nor a folder "m" may appear.
        const auto missing_row = [&](const char* tag, const QStringList& line, const QString& expected) {
            QTest::newRow(tag) << line << expected << QStringList();
        };
        missing_row("cp onto m/", {"cp", "x", "m/"}, "cp: error: " + not_folder + ": '<root>/m/'");
        missing_row("mv onto m/", {"mv", "x", "m/"}, "mv: error: " + not_folder + ": '<root>/m/'");
        missing_row("touch m/", {"touch", "m/"}, "touch: cannot touch 'm/': " + not_folder);
        missing_row("ln -s onto m/", {"ln", "-s", "x", "m/"},
                    "ln: failed to create symbolic link 'm/': " + not_folder + note);
        missing_row("ln onto m/", {"ln", "x", "m/"}, "ln: failed to create link 'm/': " + not_folder);
        missing_row("tar -c onto m/", {"tar", "-cf", "m/", "x"}, "tar: Error: " + not_folder + ": '<root>/m/'");
    }

    void name_ending_in_a_separator_names_a_folder()
    {
        QFETCH(QStringList, line);
        QFETCH(QString, expected);
        QFETCH(QStringList, new_entries);
        TempTree tree;
        build(tree, {"f=text", "x=new"});
        for (const char* entry : {"f", "x"}) {
            QCOMPARE(::chmod(QFile::encodeName(tree.path(entry)).constData(), 0644), 0);
            set_mtime(tree.path(entry), 1500000000);
        }
        QStringList listing = tree.listing() + new_entries;
        listing.sort();
        RecordingSession session(tree.root());
        const QString name = line.takeFirst();
        QCOMPARE(run(command(name), session, line), expand(tree, expected));
        QCOMPARE(tree.listing(), listing);
        for (const char* entry : {"f", "x"}) {
            const auto status = fsops::link_status(tree.path(entry));
            // f and x must still be regular files: a link or a folder under the same name would
            // look alike or nearly so in other checks.
            QVERIFY(status && S_ISREG(status->st_mode));
            QCOMPARE(status->st_mode & 07777, mode_t(0644));
            QCOMPARE(qint64(status->st_mtime), qint64(1500000000));
            // A second hard link would raise this to 2, even if its name were somewhere the
            // listing does not show.
            QCOMPARE(status->st_nlink, nlink_t(1));
        }
        QCOMPARE(tree.read_file("f"), QByteArray("text"));
        QCOMPARE(tree.read_file("x"), QByteArray("new"));
        // This is for the cd rows: a refused folder must not be recorded as a move.
        QVERIFY(session.directory_changes().isEmpty());
    }

    // A folder named with a trailing "/" is that folder, as before: the
    // word's separator changes neither where the session goes nor the names
    // a walk or an archive gives.
    void folder_named_with_a_separator_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cd") << QStringList({"cd", "d/"}) << "";
        // The starting folder is printed as typed, "d/", but its name for -name is "d"; taking the
        // text after the last slash would give an empty name and no match.
        QTest::newRow("find") << QStringList({"find", "d/", "-name", "d"}) << "d/";
        QTest::newRow("tar") << QStringList({"tar", "-cvf", "a.tar", "d/"}) << "d/";
        // The progress text adds its own "/" to the word as typed, hence "d//". The name stored in
        // the archive is checked separately in the test.
        QTest::newRow("zip") << QStringList({"zip", "-r", "a.zip", "d/"}) << "  adding: d// (stored 0%)\n  adding: d/in";
    }

    void folder_named_with_a_separator()
    {
        QFETCH(QStringList, line);
        QFETCH(QString, expected);
        TempTree tree;
        build(tree, {"d/in=1"});
        RecordingSession session(tree.root());
        const QString name = line.takeFirst();
        QCOMPARE(run(command(name), session, line), expected);
        // The session's folder is recorded without the separator.
        if (name == "cd")
            QCOMPARE(session.directory_changes(), QStringList({tree.path("d")}));
        if (name == "tar") {
            run(command("tar"), session, {"-tf", "a.tar"});
            // The stored names are "d" and "d/in", although the create step showed "d/". Reading
            // the archive back is what tells the two apart.
            QCOMPARE(session.screen(), QString("d\nd/in"));
        }
        if (name == "zip") {
            run(command("unzip"), session, {"-l", "a.zip"});
            // The blanks before and the newline after pin down the whole name column, so an entry
            // stored as "d//" would not pass for "d/".
            QVERIFY2(session.screen().contains("   d/\n") && session.screen().contains("   d/in\n"),
                     qPrintable(session.screen()));
        }
    }

    // mv never puts a file's name in place of another name of the same
    // file: a link renamed over the file it leads to would leave a link to
    // itself and the text gone, and renaming one hard link onto another
    // does nothing at all. A link onto another link, and a file onto a link
    // to it, are ordinary renames.
    void mv_never_moves_a_file_onto_itself_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("listing");

        // Both places are paths under the root, filled with the source first and the destination
        // second.
        const QString same = "mv: error: '<root>/%1' and '<root>/%2' are the same file";
        QTest::newRow("link onto its file") << QStringList({"current@notes.txt"}) << QStringList({"current", "notes.txt"})
                                            << same.arg("current", "notes.txt")
                                            << QStringList({"current", "notes.txt"});
        // The link's target is relative to the folder "bak", not to the session's folder, so it
        // has to be resolved from there to see that both names are one file.
        QTest::newRow("link in another folder onto its file")
            << QStringList({"bak/n@../notes.txt"}) << QStringList({"bak/n", "notes.txt"})
            << same.arg("bak/n", "notes.txt") << QStringList({"bak/", "bak/n", "notes.txt"});
        QTest::newRow("hard link onto its twin") << QStringList({"=h"}) << QStringList({"notes.txt", "h"})
                                                 << same.arg("notes.txt", "h") << QStringList({"h", "notes.txt"});
        // The words differ but the paths are equal once "./" is dropped, which is also how the
        // message shows them.
        QTest::newRow("a name onto itself") << QStringList() << QStringList({"notes.txt", "./notes.txt"})
                                            << same.arg("notes.txt", "notes.txt") << QStringList({"notes.txt"});
        // The name "b" is taken by the link "a"; the file behind both is not touched and can still
        // be read through "b".
        QTest::newRow("link onto another link to the file")
            << QStringList({"a@notes.txt", "b@notes.txt"}) << QStringList({"a", "b"}) << ""
            << QStringList({"b", "notes.txt"});
        // The file takes the place of the link that led to it, so "current" is now the file itself
        // and no link is left behind.
        QTest::newRow("file onto a link to it") << QStringList({"current@notes.txt"})
                                                << QStringList({"notes.txt", "current"}) << ""
                                                << QStringList({"current"});
    }

    void mv_never_moves_a_file_onto_itself()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QFETCH(QStringList, listing);
        TempTree tree;
        build(tree, {"notes.txt=text"});
        // "=NAME" is another hard link of notes.txt.
        for (const QString& spec : setup) {
            // build has no form for a hard link, so these specs are made with the system call,
            // from the notes.txt that already stands there.
            if (spec.startsWith('='))
                QCOMPARE(::link(QFile::encodeName(tree.path("notes.txt")).constData(),
                                QFile::encodeName(tree.path(spec.mid(1))).constData()),
                         0);
            else
                build(tree, {spec});
        }
        RecordingSession session(tree.root());
        QCOMPARE(run(command("mv"), session, args), expand(tree, expected));
        QCOMPARE(tree.listing(), listing);
        // Every name left must still give the text, read through links as well. A link renamed
        // over its own file would fail here even if the listing looked right.
        for (const QString& name : listing) {
            if (!name.endsWith('/'))
                QCOMPARE(tree.read_file(name), QByteArray("text"));
        }
    }

    // Commands run on the window's thread: one that opened a named pipe as
    // a file would wait there until another program opened its other end,
    // and a device may never end. Each is refused at once (no program
    // opens the pipe here: a command that waited would be ended by the
    // guard), and what stands there stays as it was. The null device takes
    // what is written and keeps its own mode.
    void special_files_hold_no_command_data()
    {
        // The kind travels through the table as a plain int and is turned back into the enum in
        // the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("expected");

        const int pipe = int(special_node::Kind::NamedPipe);
        const int device = int(special_node::Kind::OtherDevice);
        const int null_device = int(special_node::Kind::NullDevice);
        const QString refused = "Not a regular file: '<root>/fi fo'";
        QTest::newRow("source, pipe") << pipe << QStringList({"source", "fi fo"})
                                      << "source: <root>/fi fo: Not a regular file";
        // "." is another name for source, and its messages say "source" too.
        QTest::newRow(". , pipe") << pipe << QStringList({".", "fi fo"}) << "source: <root>/fi fo: Not a regular file";
        QTest::newRow("tar -tf, pipe") << pipe << QStringList({"tar", "-tf", "fi fo"}) << "tar: Error: " + refused;
        QTest::newRow("tar -xf, pipe") << pipe << QStringList({"tar", "-xf", "fi fo"}) << "tar: Error: " + refused;
        QTest::newRow("tar -xvf, pipe") << pipe << QStringList({"tar", "-xvf", "fi fo"}) << "tar: Error: " + refused;
        QTest::newRow("unzip -l, pipe") << pipe << QStringList({"unzip", "-l", "fi fo"}) << "unzip: error: " + refused;
        QTest::newRow("unzip, pipe") << pipe << QStringList({"unzip", "fi fo"}) << "unzip: error: " + refused;
        QTest::newRow("cp onto a pipe") << pipe << QStringList({"cp", "f.txt", "fi fo"}) << "cp: error: " + refused;
        QTest::newRow("source, device") << device << QStringList({"source", "fi fo"})
                                        << "source: <root>/fi fo: Not a regular file";
        QTest::newRow("tar -tf, device") << device << QStringList({"tar", "-tf", "fi fo"}) << "tar: Error: " + refused;
        QTest::newRow("unzip -l, device") << device << QStringList({"unzip", "-l", "fi fo"})
                                          << "unzip: error: " + refused;
        QTest::newRow("cp onto a device") << device << QStringList({"cp", "f.txt", "fi fo"}) << "cp: error: " + refused;
        // Writing to the null device is allowed, so cp succeeds without a word where other devices
        // are refused.
        QTest::newRow("cp onto the null device") << null_device << QStringList({"cp", "f.txt", "fi fo"}) << "";
        // Reading the null device gives an end at once, so source finds no lines and has nothing
        // to report.
        QTest::newRow("source, the null device") << null_device << QStringList({"source", "fi fo"}) << "";
    }

    void special_files_hold_no_command()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, line);
        QFETCH(QString, expected);
        TempTree tree;
        build(tree, {"f.txt=text"});
        ::chmod(QFile::encodeName(tree.path("f.txt")).constData(), 0600);
        // Making a device node usually needs special rights, so the row is skipped where the
        // system refuses it.
        if (!special_node::make(tree.path("fi fo"), special_node::Kind(kind)))
            QSKIP("special files cannot be made here");
        const auto before = special_node::identity_of(tree.path("fi fo"));
        RecordingSession session(tree.root());
        const QString name = line.takeFirst();
        {
            // The block limits the one-second guard to the command itself; building the tree and
            // the checks afterwards are not timed.
            const HangGuard guard(QTest::currentDataTag(), std::chrono::seconds(1));
            QCOMPARE(run(command(name), session, line), expand(tree, expected));
        }
        // Compared with the state taken before the command: the node must be the same one, not a
        // regular file put in its place.
        QVERIFY(special_node::identity_of(tree.path("fi fo")) == before);
        QCOMPARE(tree.listing(), QStringList({"f.txt", "fi fo"}));
        QCOMPARE(tree.read_file("f.txt"), QByteArray("text"));
        // For the source rows: no line may have reached the session to be run.
        QVERIFY(session.command_lines().isEmpty());
    }

    void cp_and_mv_keep_contents_and_times()
    {
        TempTree tree;
        build(tree, {"a.txt=new", "b.txt=old", "c.txt=moved"});
        set_mtime(tree.path("a.txt"), 1600000000);
        // Older than a.txt's time on purpose. After the mv, b.txt has to go back from 1600000000
        // to 1500000000, which happens only if the time comes with the moved file.
        set_mtime(tree.path("c.txt"), 1500000000);
        RecordingSession session(tree.root());
        run(command("cp"), session, {"a.txt", "b.txt"});
        QCOMPARE(tree.read_file("b.txt"), QByteArray("new"));
        // cp gives the copy its source's time, also when it replaces an existing file; the time of
        // writing would be the present.
        QCOMPARE(qint64(fsops::status(tree.path("b.txt"))->st_mtime), 1600000000);
        run(command("mv"), session, {"c.txt", "b.txt"});
        QCOMPARE(tree.read_file("b.txt"), QByteArray("moved"));
        QCOMPARE(qint64(fsops::status(tree.path("b.txt"))->st_mtime), 1500000000);
    }
};

DIRSCOPE_TEST_MAIN(TestFilesCommands)
#include "tst_files_commands.moc"
