/*
 * Runs the terminal's built-in commands against throwaway folder trees and compares their exact
 * output, and the files they leave behind, with what is expected. The command objects are
 * registered once and shared by the tests, while each test that touches the disk builds its own
 * tree and session, so no files carry over. Table-driven tests take their rows from the slot of
 * the same name ending in _data. The rows pin exact wording, order and spacing, so a change to a
 * message or to the traversal order shows up here.
 */
#include "command_fixture.h"
#include "common/file_ops.h"
#include "failing_file_system.h"
#include "fs_fixture.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "terminal/commands/find.h"
#include "test_env.h"

#include <QApplication>
#include <QDateTime>

#include <sys/stat.h>

using command_fixture::build;
using command_fixture::expand;
using command_fixture::run;
using fs_fixture::atime_of;
using fs_fixture::mtime_of;
using fs_fixture::set_mtime;


// Qt Test runs each private slot as a test, apart from initTestCase and the slots ending in _data,
// which serve the others. The registry is a member so that the commands outlive a single test; a
// command that kept state between runs would therefore leak it into later rows.
class TestFindTouchLnCommands : public QObject {
    Q_OBJECT

    CommandRegistry m_registry;

    // The name must be one that initTestCase registered, because the lookup result is dereferenced
    // at once.
    Command& command(const QString& name) { return *m_registry.get_command(name); }

private Q_SLOTS:
    // Qt Test calls this once before the first test, which is what makes command() usable in all
    // of them.
    void initTestCase() { register_builtin_commands(m_registry); }

    // Column names and types here must agree with the QFETCH lines of the test, since Qt matches
    // them at run time and not at compile time.
    void version_help_and_descriptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("help");
        // Shared by touch, ln, chmod and chown, whose option columns have the same width. The
        // other commands align their text differently and spell out these two lines themselves.
        const QStringList tail{"  --version             output version information and exit",
                               "  --help                display this help and exit"};
        QTest::newRow("find") << "find" << "Search for files in a directory hierarchy (v0.1.0)" << "0.1.0"
                              << QStringList{"Usage: find [path...] [expression]",
                                             "Search for files in a directory hierarchy", "", "Options:",
                                             "  -name pattern  Base of file name matches shell pattern.",
                                             "  -type c        File is of type c: f (regular file), d (directory).",
                                             "  --version      output version information and exit",
                                             "  --help         display this help and exit"};
        QTest::newRow("touch") << "touch" << "Change file timestamps (v0.1.0)" << "0.1.0"
                               << QStringList{"Usage: touch [OPTION]... FILE...", "Change file timestamps", "",
                                              "Options:", "  -a                    change only the access time",
                                              "  -c, --no-create       do not create any files",
                                              "  -m                    change only the modification time"}
                + tail;
        QTest::newRow("ln") << "ln" << "Make links between files (v0.1.0)" << "0.1.0"
                            << QStringList{"Usage: ln [OPTION]... TARGET LINK_NAME", "Make links between files", "",
                                           "Options:", "  -s, --symbolic        make symbolic links instead of hard links",
                                           "  -f, --force           remove existing destination files"}
                + tail;
        QTest::newRow("chmod") << "chmod" << "Change file mode bits (v0.1.0)" << "0.1.0"
                               << QStringList{"Usage: chmod [OPTION]... MODE[,MODE]... FILE...", "Change file mode bits",
                                              "", "Options:",
                                              "  -R, --recursive       change files and directories recursively"}
                + tail;
        QTest::newRow("chown")
            << "chown" << "Change file owner and group (v0.1.1)" << "0.1.1"
            << QStringList{"Usage: chown [OPTION]... [OWNER][:[GROUP]] FILE...",
                           "  or:  chown [OPTION]... --reference=RFILE FILE...", "Change file owner and group", "",
                           "Options:", "  -R, --recursive       operate on files and directories recursively",
                           "  --reference=RFILE     use RFILE's owner and group rather than specifying values"}
                + tail;
        QTest::newRow("tar") << "tar" << "Store, list or extract files in an archive (v0.1.0)" << "0.1.0"
                             << QStringList{"Usage: tar [OPTION...] [FILE]...", "Store, list or extract files in an archive",
                                            "", "Options:", "  -c, --create       create a new archive",
                                            "  -x, --extract      extract files from an archive",
                                            "  -t, --list         list the contents of an archive",
                                            "  -v, --verbose      verbosely list files processed",
                                            "  -f, --file=ARCHIVE use archive file or device ARCHIVE",
                                            "  -z, --gzip         filter the archive through gzip",
                                            "  --version          output version information and exit",
                                            "  --help             display this help and exit"};
        QTest::newRow("zip") << "zip" << "Package and compress (archive) files (v0.1.0)" << "0.1.0"
                             << QStringList{"Usage: zip [OPTION]... [zipfile] [file]...",
                                            "Package and compress (archive) files.", "", "Options:",
                                            "  -r, --recurse-paths  travel the directory structure recursively",
                                            "  -q, --quiet          quiet operation",
                                            "  --version            output version information and exit",
                                            "  --help               display this help and exit"};
        QTest::newRow("unzip") << "unzip" << "List, test and extract compressed files in a ZIP archive (v0.1.0)"
                               << "0.1.0"
                               << QStringList{"Usage: unzip [OPTION]... [zipfile]",
                                              "List, test and extract compressed files in a ZIP archive.", "",
                                              "Options:", "  -l, --list           list archive files (short format)",
                                              "  -d dir               extract files into exdir",
                                              "  --version            output version information and exit",
                                              "  --help               display this help and exit"};
    }

    // Checks the texts and also how the two options rank against other arguments.
    void version_help_and_descriptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, version);
        QFETCH(QStringList, help);
        TempTree tree;
        RecordingSession session(tree.root());
        QCOMPARE(command(name).description, description);
        // --help comes first, yet the version is expected: --version wins whatever the order, and
        // the stray operand x is ignored.
        QCOMPARE(run(command(name), session, {"x", "--help", "--version"}), name + " (Quillbarrow Terminal) " + version);
        int calls = 0;
        // For find, --help stands where the pattern of -name would be, and must still be taken as
        // the help request. The text is split into lines so that a failure points at the first
        // differing one.
        QCOMPARE(run(command(name), session, {"-name", "--help"}, &calls).split('\n'), help);
        QCOMPARE(calls, 1);
        // Asking for help or a version must have no side effects; touch, for one, must not create
        // the operand x.
        QVERIFY(tree.listing().isEmpty());
    }

    // Expected text follows a breadth-first walk: a folder's entries are all listed before
    // anything deeper, which puts ./link ahead of ./Docs/Sub. Within a folder capitals sort before
    // small letters, so Z.txt precedes a.txt. The link to Docs/Sub is listed but not entered, so
    // there is no ./link/x.txt.
    void find_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("everything") << "" << QStringList()
                                    << ".\n./Docs\n./b.py\n./link\n./Docs/Sub\n./Docs/Z.txt\n./Docs/a.txt\n./Docs/Sub/x.txt";
        QTest::newRow("-type f") << "" << QStringList({".", "-type", "f"})
                                 << "./b.py\n./Docs/Z.txt\n./Docs/a.txt\n./Docs/Sub/x.txt";
        // The link counts as a folder because its target is one, and for the same reason it is
        // missing from the -type f row above.
        QTest::newRow("-type d lists links to folders") << "" << QStringList({"-type", "d"})
                                                        << ".\n./Docs\n./link\n./Docs/Sub";
        // An unsupported type letter filters nothing and raises no error, so only the name test
        // applies. That test ignores case, which lets *.TXT match a.txt.
        QTest::newRow("-type l tests nothing") << "" << QStringList({"-type", "l", "-name", "*.TXT"})
                                               << "./Docs/Z.txt\n./Docs/a.txt\n./Docs/Sub/x.txt";
        QTest::newRow("pattern after the path") << "" << QStringList({"Docs", "-name", "[a-b].txt"}) << "Docs/a.txt";
        // The set takes one character other than a, and ? takes the dot: Z.txt and x.txt fit,
        // while a.txt fails on its first letter.
        QTest::newRow("negated set and ?") << "" << QStringList({"-name", "[!a]?txt"}) << "./Docs/Z.txt\n./Docs/Sub/x.txt";
        // The dot is resolved to the folder's real name, Docs, before matching, but is printed as
        // typed.
        QTest::newRow("the start folder matches by its name") << "Docs" << QStringList({".", "-name", "docs"}) << ".";
        // Results are joined to the start path without doubling the separator, giving Docs/Sub and
        // not Docs//Sub.
        QTest::newRow("a trailing separator is kept") << "" << QStringList({"Docs/", "-name", "x.*"})
                                                      << "Docs/Sub/x.txt";
        // An empty path searches the current folder, and its results carry no ./ prefix.
        QTest::newRow("an empty start path") << "" << QStringList({"", "-name", "*.py"}) << "b.py";
        // A bad start path is reported in its place among the results and does not stop the paths
        // after it.
        QTest::newRow("missing, then found") << "" << QStringList({"missing", "Docs/Sub"})
                                             << "find: `missing': No such file or directory\nDocs/Sub\nDocs/Sub/x.txt";
        // A start path that is a plain file yields neither a result nor an error.
        QTest::newRow("a file prints nothing") << "" << QStringList({"b.py"}) << "";
        QTest::newRow("-name last") << "" << QStringList({"-name"}) << "find: missing argument to `-name'";
        QTest::newRow("-type last") << "" << QStringList({".", "-type"}) << "find: missing argument to `-type'";
        // Arguments are judged from left to right, so the unknown -x is reported before the
        // missing pattern of -name.
        QTest::newRow("unknown first") << "" << QStringList({"-x", "-name"}) << "find: unknown predicate `-x'";
        QTest::newRow("a lone dash") << "" << QStringList({"-"}) << "find: unknown predicate `-'";
    }

    void find()
    {
        QFETCH(QString, cwd);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        TempTree tree;
        // In these entries name@target makes a symbolic link, name=text a file with that content,
        // and a trailing slash a folder. Parent folders such as Docs need no entry of their own.
        build(tree, {"Docs/a.txt", "Docs/Z.txt", "Docs/Sub/x.txt", "b.py", "link@Docs/Sub"});
        RecordingSession session(tree.path(cwd));
        int calls = 0;
        QCOMPARE(run(command("find"), session, args, &calls), expected);
        // Results and errors must arrive together in one output call, and an empty result must
        // make no call at all.
        QCOMPARE(calls, expected.isEmpty() ? 0 : 1);
    }

    // A folder that fails to list is still printed itself; its contents are left out silently and
    // the walk goes on to b.
    void find_skips_folders_it_cannot_list()
    {
        TempTree tree;
        build(tree, {"a/hidden.txt", "b/seen.txt"});
        RecordingSession session(tree.root());
        // The folder's whole path: its last part alone may stand in the
        // temporary folder's path too.
        ScopedFailure failure(QStringLiteral("list_dir"), tree.path("a"));
        QCOMPARE(run(command("find"), session, {}), QStringLiteral(".\n./a\n./b\n./b/seen.txt"));
    }

    // A name that is not UTF-8 is shown with U+FFFD for its stray byte.
    void find_shows_names_that_are_not_utf8_decoded()
    {
        TempTree tree;
        tree.make_dir("d\xc3\xa9");
        // The path is put together as bytes because the lone byte E9 is not valid UTF-8, so
        // encoding a QString as UTF-8 could not produce it. The folder name holds a proper
        // two-byte é, which shows that only the stray byte is replaced.
        fs_fixture::write_file_named(QFile::encodeName(tree.path("d\xc3\xa9")) + "/caf\xe9.txt", "one");
        RecordingSession session(tree.root());
        QCOMPARE(run(command("find"), session, {}), QStringLiteral(".\n./dé\n./dé/caf\uFFFD.txt"));
    }

    // These rows fix the matching rules themselves: the pattern must cover the whole name, case is
    // ignored, and a star also matches a leading dot.
    void wildcards_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("star matches dot names") << "*" << ".git" << true;
        QTest::newRow("case ignored") << "*.TXT" << "a.txt" << true;
        QTest::newRow("whole name") << "a" << "ab" << false;
        // Without a closing bracket there is no set, so [ stands for itself and the pattern
        // matches the same three characters.
        QTest::newRow("unclosed bracket is literal") << "[ab" << "[ab" << true;
        // A ] directly after the opening bracket is a member and not the end, so this set holds ]
        // and a.
        QTest::newRow("bracket first in set") << "[]a]" << "]" << true;
        QTest::newRow("range") << "file[0-9]" << "file7" << true;
        QTest::newRow("negated range") << "file[!0-9]" << "file7" << false;
        // Each star has to give characters back until the next letter fits: the first takes xx,
        // the second xx up to b, the third xx up to c.
        QTest::newRow("stars backtrack") << "*a*b*c" << "xxaxxbxxc" << true;
        QTest::newRow("question needs one") << "a?" << "a" << false;
        // The star must stop at xx and leave the a for the set; taking the whole name would leave
        // the set nothing to match.
        QTest::newRow("star before a set") << "*[!x]" << "xxa" << true;
        QTest::newRow("star before a literal bracket") << "*[x" << "ab[x" << true;
        QTest::newRow("star may be empty at both ends") << "*a*" << "a" << true;
        // The name has no b, so the match must fail. A matcher that retried every split of the 200
        // letters among the stars would take practically forever, so this row guards running time
        // as well as the answer.
        QTest::newRow("many stars on a long name")
            << "*a*a*a*a*a*a*a*a*a*a*b" << QString(200, QLatin1Char('a')) << false;
    }

    void wildcards()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        // The matcher is called directly, which keeps these cases free of file names that a disk
        // might not accept.
        QCOMPARE(find_detail::wildcard_match(pattern, name), matches);
    }

    // The steps build on each other: later checks rely on the times and files left by earlier
    // ones.
    void touch_creates_and_sets_times()
    {
        TempTree tree;
        build(tree, {"old.txt=keep", "dir/", "dangling@target.txt"});
        // Old times are planted so that a timestamp that was changed can be told from one that was
        // left alone.
        for (const char* name : {"old.txt", "dir"})
            set_mtime(tree.path(name), 1000000000);
        RecordingSession session(tree.root());
        // Taken before any touch runs, so a fresh timestamp is at least this value. Comparing with
        // >= allows for a second passing during the test.
        const qint64 now = QDateTime::currentSecsSinceEpoch();

        QCOMPARE(run(command("touch"), session, {"-a", "old.txt"}), QString());
        QVERIFY(atime_of(tree.path("old.txt")) >= now);
        QCOMPARE(mtime_of(tree.path("old.txt")), 1000000000);
        // This resets the access time too, which the -a run has just moved to the present; the
        // check after the -m run depends on it.
        set_mtime(tree.path("old.txt"), 1000000000);
        QCOMPARE(run(command("touch"), session, {"-m", "old.txt"}), QString());
        QCOMPARE(atime_of(tree.path("old.txt")), 1000000000);
        QVERIFY(mtime_of(tree.path("old.txt")) >= now);
        QCOMPARE(run(command("touch"), session, {"dir"}), QString());
        QVERIFY(mtime_of(tree.path("dir")) >= now);
        // Touching an existing file must not truncate it.
        QCOMPARE(tree.read_file("old.txt"), QByteArray("keep"));

        // -d takes no value here: the date becomes a file name like any other operand, and a lone
        // dash is a file name too. The later check on f.txt confirms that it gets the current time
        // and not the date.
        QCOMPARE(run(command("touch"), session, {"-d", "2020-01-01", "f.txt", "-"}), QString());
        QCOMPARE(run(command("touch"), session, {"-c", "missing.txt"}), QString());
        // Options count even after the operands, so the file must not be created although it is
        // named first.
        QCOMPARE(run(command("touch"), session, {"missing.txt", "--no-create"}), QString());
        // missing.txt is absent after both no-create runs, and the dangling link is still there
        // with no target.txt yet.
        QCOMPARE(tree.listing(), QStringList({"-", "2020-01-01", "dangling", "dir/", "f.txt", "old.txt"}));
        QVERIFY(mtime_of(tree.path("f.txt")) >= now);

        // Touch follows the link, so the missing target is created and the link is not replaced.
        QCOMPARE(run(command("touch"), session, {"dangling"}), QString());
        QVERIFY(tree.exists("target.txt"));
    }

    void touch_messages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("alone") << QStringList() << "touch: missing file operand";
        QTest::newRow("-c alone") << QStringList({"-c"}) << "touch: missing file operand";
        // The double dash does not end the options, so -x is still read as one and no operand is
        // left.
        QTest::newRow("-- is an option") << QStringList({"--", "-x"}) << "touch: missing file operand";
        // The failure in the middle must not keep c from being created.
        QTest::newRow("missing parent, and go on")
            << QStringList({"a", "sub/new.txt", "c"})
            << "touch: cannot touch 'sub/new.txt': No such file or directory";
    }

    void touch_messages()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        TempTree tree;
        RecordingSession session(tree.root());
        QCOMPARE(run(command("touch"), session, args), expected);
        // contains compares whole arguments, so only the row with the operand c gets here, not the
        // one with -c.
        if (args.contains("c"))
            QCOMPARE(tree.listing(), QStringList({"a", "c"}));
    }

    void touch_reports_times_that_cannot_be_set()
    {
        TempTree tree;
        build(tree, {"a=", "b=", "c="});
        RecordingSession session(tree.root());
        // Only setting the times of b is made to fail. The error number given here is what
        // produces the words "Operation not permitted" in the expected message.
        ScopedFailure failure(QStringLiteral("set_times"), tree.path("b"), EPERM);
        QCOMPARE(run(command("touch"), session, {"a", "b", "c"}),
                 QStringLiteral("touch: setting times of 'b': Operation not permitted"));
        // Guards against a pass in which the planted failure was never reached.
        QCOMPARE(failure.failures(), 1);
    }

    void ln_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("listing");
        // The tree that ln() builds, written as the test displays it, with links as name->target.
        // It must change together with the build call there; rows that expect an error give it
        // unchanged, to prove that nothing was altered.
        const QStringList base({"Docs/", "Docs/a.txt", "Docs/deep/", "deep->Docs/deep", "link->notes.txt", "notes.txt"});
        QTest::newRow("alone") << QStringList() << "ln: missing file operand" << base;
        QTest::newRow("-s alone") << QStringList({"-s"}) << "ln: missing file operand" << base;
        // Short options may be joined, and v adds no output. The third operand is neither linked
        // nor reported.
        QTest::newRow("symbolic, stored as typed, extra operand ignored")
            << QStringList({"-sv", "notes.txt", "here.txt", "ignored"}) << "" << base + QStringList({"here.txt->notes.txt"});
        // A symbolic link does not need an existing target; the hard link row further down does.
        QTest::newRow("dangling symbolic link") << QStringList({"-s", "missing.txt", "x.txt"}) << ""
                                                << base + QStringList({"x.txt->missing.txt"});
        // A hard link is an ordinary entry, so it is listed without an arrow.
        QTest::newRow("hard link") << QStringList({"notes.txt", "copy.txt"}) << "" << base + QStringList({"copy.txt"});
        QTest::newRow("hard link to nothing") << QStringList({"missing.txt", "x.txt"})
                                              << "ln: failed to access 'missing.txt': No such file or directory" << base;
        // When the link name is a folder, the link goes inside it under the target's last part.
        // The target text is stored untouched, so ../notes.txt is read from Docs and reaches the
        // file in the root.
        QTest::newRow("into a folder") << QStringList({"-s", "../notes.txt", "Docs"}) << ""
                                       << base + QStringList({"Docs/notes.txt->../notes.txt"});
        // With a single operand the link is made in the current folder, named after the target's
        // last part.
        QTest::newRow("one operand from elsewhere") << QStringList({"-s", "/etc/hostname"}) << ""
                                                    << base + QStringList({"hostname->/etc/hostname"});
        QTest::newRow("exists, no force") << QStringList({"-s", "Docs", "notes.txt"})
                                          << "ln: failed to create link 'notes.txt': File exists" << base;
        // The system refuses hard links to folders, and nothing may be left behind under the new
        // name.
        QTest::newRow("hard link onto a folder") << QStringList({"Docs", "dirlink"})
                                                 << "ln: failed to create link 'dirlink': Operation not permitted" << base;
        QTest::newRow("symbolic link in a missing folder")
            << QStringList({"-s", "notes.txt", "nowhere/x"})
            << "ln: failed to create symbolic link 'nowhere/x': No such file or directory\n"
               "(Note: On Windows, Developer Mode must be enabled or run as Administrator)"
            << base;
        // With one operand the link name becomes notes.txt, the target itself. Force would remove
        // the file before linking to it and lose its only copy, so this has to be refused first.
        QTest::newRow("force onto the target itself changes nothing")
            << QStringList({"-f", "notes.txt"}) << "ln: 'notes.txt' and 'notes.txt' are the same file" << base;
        // The paths differ as text but name one entry, so comparing the strings would not be
        // enough.
        QTest::newRow("force, symbolic, onto the target itself")
            << QStringList({"-sf", "notes.txt", "./notes.txt"}) << "ln: 'notes.txt' and './notes.txt' are the same file"
            << base;
        // The dot is a folder, so the link would land on ./notes.txt, which is the same entry that
        // Docs/../notes.txt reaches.
        QTest::newRow("force, target's own folder as link name")
            << QStringList({"-sf", "Docs/../notes.txt", "."}) << "ln: 'Docs/../notes.txt' and '.' are the same file"
            << base;
        // The entry compared is the link itself, not the file it points to. Removing it would
        // destroy the very thing being linked.
        QTest::newRow("force, hard, onto a link named as the target")
            << QStringList({"-f", "link"}) << "ln: 'link' and 'link' are the same file" << base;
        QTest::newRow("force, symbolic, onto a link named as the target")
            << QStringList({"-sf", "link", "link"}) << "ln: 'link' and 'link' are the same file" << base;
        // The target's own entry, named from another folder than the link's.
        QTest::newRow("force, symbolic, the target's folder as link name")
            << QStringList({"-sf", "Docs/a.txt", "Docs"}) << "ln: 'Docs/a.txt' and 'Docs' are the same file" << base;
        QTest::newRow("force, symbolic, the target given twice from its parent")
            << QStringList({"-sf", "Docs/a.txt", "Docs/a.txt"}) << "ln: 'Docs/a.txt' and 'Docs/a.txt' are the same file"
            << base;
        // The system follows "deep" before it applies "..": these name Docs/a.txt.
        QTest::newRow("force, hard, up through a linked folder onto the target")
            << QStringList({"-f", "deep/../a.txt", "Docs"}) << "ln: 'deep/../a.txt' and 'Docs' are the same file" << base;
        QTest::newRow("force, symbolic, up through a linked folder onto the target")
            << QStringList({"-sf", "deep/../a.txt", "Docs/a.txt"})
            << "ln: 'deep/../a.txt' and 'Docs/a.txt' are the same file" << base;
        // The target resolves to Docs/none.txt, which does not exist. The hard link has to fail
        // before force removes anything.
        QTest::newRow("force, up through a linked folder to nothing")
            << QStringList({"-f", "deep/../none.txt", "Docs"})
            << "ln: failed to access 'deep/../none.txt': No such file or directory" << base;
        // link leads to notes.txt but is an entry of its own, so replacing it loses nothing and
        // must not be refused as the same file. The new link stores the same text, hence the
        // unchanged listing.
        QTest::newRow("force replaces a link to the target")
            << QStringList({"-sf", "notes.txt", "link"}) << "" << base;
        QTest::newRow("force, hard, replaces a link to the target")
            << QStringList({"-f", "notes.txt", "link"}) << ""
            << QStringList({"Docs/", "Docs/a.txt", "Docs/deep/", "deep->Docs/deep", "link", "notes.txt"});
        // The file is really given up here, as its name now holds a link to a folder. The older
        // link still stores notes.txt and is untouched.
        QTest::newRow("force replaces a file")
            << QStringList({"-sf", "Docs", "notes.txt"}) << ""
            << QStringList({"Docs/", "Docs/a.txt", "Docs/deep/", "deep->Docs/deep", "link->notes.txt", "notes.txt->Docs"});
    }

    // Checks the message and then the whole tree, so an error row fails as well if the command
    // changed anything before giving up.
    void ln()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QFETCH(QStringList, listing);
        TempTree tree;
        build(tree, {"Docs/a.txt=precious too", "Docs/deep/", "deep@Docs/deep", "notes.txt=precious", "link@notes.txt"});
        RecordingSession session(tree.root());
        for (QString& arg : args)
            arg = expand(tree, arg);
        QCOMPARE(run(command("ln"), session, args), expected);
        QStringList shown;
        // Links are shown with their stored text, which tells a symbolic link from a hard one and
        // a link typed one way from another.
        for (const QString& entry : tree.listing()) {
            const QString full = tree.path(entry);
            shown.append(fsops::is_symlink(full) ? entry + "->" + fsops::read_link(full) : entry);
        }
        // Rows append their new entries to the end of the base list, so it has to be sorted before
        // it can equal the listing.
        QStringList want = listing;
        want.sort();
        QCOMPARE(shown, want);
        // The content can be checked only while notes.txt is still a file; the row that replaces
        // it with a link to Docs skips this.
        if (fsops::lexists(tree.path("notes.txt")) && !fsops::is_symlink(tree.path("notes.txt")))
            QCOMPARE(tree.read_file("notes.txt"), QByteArray("precious"));
        QCOMPARE(tree.read_file("Docs/a.txt"), QByteArray("precious too"));
    }

    void ln_force_replaces_links_and_reports_folders()
    {
        TempTree tree;
        // The folder named a.txt inside Docs is there to block a link to a.txt placed in Docs.
        build(tree, {"a.txt=A", "b.txt=B", "old@nowhere", "Docs/a.txt/"});
        RecordingSession session(tree.root());
        // The dangling link counts as existing although its target does not: the entry is what is
        // tested, not what it leads to.
        QCOMPARE(run(command("ln"), session, {"-s", "a.txt", "old"}), QStringLiteral("ln: failed to create link 'old': File exists"));
        QCOMPARE(run(command("ln"), session, {"-sf", "a.txt", "old"}), QString());
        QCOMPARE(fsops::read_link(tree.path("old")), QStringLiteral("a.txt"));
        // old points to a.txt by now. It must be removed and not written through, which the
        // content B in old and the unchanged A in a.txt at the end confirm together.
        QCOMPARE(run(command("ln"), session, {"-f", "b.txt", "old"}), QString());
        QVERIFY(!fsops::is_symlink(tree.path("old")));
        QCOMPARE(tree.read_file("old"), QByteArray("B"));
        // The link would land on Docs/a.txt, a folder, and force does not remove folders. The
        // message names the operand as typed, not the path inside it.
        QCOMPARE(run(command("ln"), session, {"-f", "a.txt", "Docs"}), QStringLiteral("ln: cannot remove 'Docs': Is a directory"));
        QCOMPARE(tree.read_file("a.txt"), QByteArray("A"));
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
DIRSCOPE_TEST_MAIN(TestFindTouchLnCommands)
#include "tst_find_touch_ln_commands.moc"
