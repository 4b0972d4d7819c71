/*
 * Runs df and du from one shared registry and compares their whole output with expected text. Most
 * df tests take their figures from a FakeSystemFacts object, which is not passed to the command
 * and has to stay alive during the run; one asks the real volume. du measures files and folders
 * that are created in a temporary tree, mostly by build() from short specs. Where a table row
 * contains <root>, expand() puts in the path of that tree, which differs from run to run.
 */
#include "command_fixture.h"
#include "common/paths.h"
#include "fake_system.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "terminal/commands/df.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>
#include <QStorageInfo>

#include <sys/stat.h>

using command_fixture::build;
using command_fixture::expand;
using command_fixture::run;

// df against fake volumes and the real one; du on real trees.
class TestDiskCommands : public QObject {
    Q_OBJECT

    CommandRegistry m_registry;

    // The name must be registered, because the result of the lookup is dereferenced at once. Qt
    // Test calls initTestCase() before the other tests, so the registry is full by then.
    Command& command(const QString& name) { return *m_registry.get_command(name); }

private Q_SLOTS:
    void initTestCase() { register_builtin_commands(m_registry); }

    void windows_drive_part_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("drive");
        QTest::newRow("drive letter") << "C:\\Users" << "C:";
        QTest::newRow("forward slashes") << "d:/x" << "d:";
        QTest::newRow("network share") << "\\\\server\\share\\dir" << "\\\\server\\share";
        QTest::newRow("network share, forward slashes") << "//server/share/x" << "//server/share";
        // The empty drive is a marker here, not the expected result: since the path begins with
        // two backslashes, the test expects the whole path instead. For the posix path below,
        // empty means empty.
        QTest::newRow("server without share") << "\\\\server" << "";
        QTest::newRow("long UNC form") << "\\\\?\\UNC\\srv\\sh\\x" << "\\\\?\\UNC\\srv\\sh";
        QTest::newRow("posix path") << "/home/me" << "";
        QTest::newRow("one character") << "C" << "";
    }

    void windows_drive_part()
    {
        QFETCH(QString, path);
        QFETCH(QString, drive);
        // "\\server" alone has no share: the whole text is the drive.
        QCOMPARE(DfCommand::windows_drive_part(path), drive.isEmpty() && path.startsWith("\\\\") ? path : drive);
    }

    void df_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString header = "Filesystem            1K-blocks       Used      Avail   Use% Mounted on";
        const QString human = "Filesystem                 Size       Used      Avail   Use% Mounted on";
        // The fake volume has 1000 * 1024 + 100 bytes, of which 629 * 1024 + 1023 are used.
        // Partial blocks are dropped, giving 1000 and 629. The share is used by total, 62.99
        // percent, cut to 62; the available space has no part in it.
        QTest::newRow("no operands: the current folder")
            << QStringList{} << header + "\n<root>       1000        629        300    62% <root>";
        // With k and h in one word, h decides. 500107862016 bytes divided by 1024 three times is
        // 465.76, shown as 465.8G.
        QTest::newRow("human readable, letters in one word")
            << QStringList{"-kh", "big"} << human + "\n<root>/big     465.8G     232.9G     232.9G    50% <root>/big";
        QTest::newRow("missing operand after the header")
            << QStringList{"--human-readable", "missing"} << human + "\ndf: <root>/missing: No such file or directory";
        QTest::newRow("a lone dash is a path, unknown options ignored")
            << QStringList{"-", "--foo", "-x"}
            << header + "\n<root>/-          1          0          0     0% <root>/-";
        // A total of 0 must give 0% and not a division by zero.
        QTest::newRow("empty volume")
            << QStringList{"zero"} << header + "\n<root>/zero          0          0          0     0% <root>/zero";
        // 9999 of 10000 blocks is 99.99 percent, and cutting makes it 99, so a volume that still
        // has room does not show 100%.
        QTest::newRow("full and nearly full")
            << QStringList{"full", "nearly"}
            << header + "\n<root>/full        100        100          0   100% <root>/full"
                        "\n<root>/nearly      10000       9999          0    99% <root>/nearly";
        // The share comes from bytes, not from the printed blocks: 1023 of 2047 bytes is 49.98
        // percent, cut to 49, while the blocks 0 of 1 would give 0.
        QTest::newRow("rounded down")
            << QStringList{"small"} << header + "\n<root>/small          1          0          0    49% <root>/small";
        // The FactError thrown by the fake becomes an output line in the operand's place, and the
        // loop over the operands goes on.
        QTest::newRow("failing query, the next still shown")
            << QStringList{"broken", "zero"}
            << header + "\ndf: <root>/broken: fake failure"
                        "\n<root>/zero          0          0          0     0% <root>/zero";
        QTest::newRow("same volume twice")
            << QStringList{"zero", "./zero"}
            << header + "\n<root>/zero          0          0          0     0% <root>/zero"
                        "\n<root>/zero          0          0          0     0% <root>/zero";
        QTest::newRow("a short name is padded")
            << QStringList{"/"} << header + "\n/                             8          4          2    50% /";
    }

    void df()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        TempTree tree;
        // The name missing is left out on purpose, so that its row meets a path that does not
        // exist. The name broken exists, and its failure comes from the volume query.
        build(tree, {"big", "-", "zero/", "full", "nearly", "small", "broken"});
        const QString root = tree.root();
        FakeSystemFacts facts;
        facts.volume = [root](const QString& path) -> platform::VolumeSpace {
            // The root's own last name is chosen by the temporary tree, so the root is told apart
            // by its full path and given an empty name.
            const QString name = path == root ? QString() : paths::basename(path);
            const qint64 k = 1024;
            if (path == "/")
                return {8 * k, 4 * k, 2 * k};
            if (name.isEmpty())
                return {1000 * k + 100, 629 * k + 1023, 300 * k};
            if (name == "big")
                return {500107862016, 250053931008, 250053931008};
            if (name == "-")
                return {2047, 1, 1023};
            if (name == "zero")
                return {0, 0, 0};
            if (name == "full")
                return {100 * k, 100 * k, 0};
            if (name == "nearly")
                return {10000 * k, 9999 * k, 0};
            if (name == "small")
                return {1023 + 1024, 1023, 1023};
            throw platform::FactError("fake failure");
        };
        RecordingSession session(root);
        int calls = 0;
        QCOMPARE(run(command("df"), session, args, &calls), expand(tree, expected));
        // The count handed back by run() must equal the number of output lines, header included:
        // two operands below a header make 3.
        QCOMPARE(calls, expected.count('\n') + 1);
    }

    // Drive letters, where the system has them, in alphabetical order.
    void df_drive_letters()
    {
        FakeSystemFacts facts;
        // Bit 0 stands for A, bit 2 for C and bit 25 for Z. With drives present, df without
        // operands goes through them instead of the current folder, and here none of their paths
        // exists.
        facts.drive_mask = (1u << 0) | (1u << 2) | (1u << 25);
        TempTree tree;
        RecordingSession session(tree.root());
        QCOMPARE(run(command("df"), session, {}),
                 "Filesystem            1K-blocks       Used      Avail   Use% Mounted on\n"
                 "df: A:\\: No such file or directory\ndf: C:\\: No such file or directory\n"
                 "df: Z:\\: No such file or directory");
    }

    // The real volume through statvfs: the figures of the system's own view.
    void df_real_volume()
    {
        TempTree tree;
        RecordingSession session(tree.root());
        const QStringList lines = run(command("df"), session, {}).split('\n');
        QCOMPARE(lines.size(), 2);
        const QStringList cells = lines.at(1).split(' ', Qt::SkipEmptyParts);
        QCOMPARE(cells.first(), tree.root());
        QCOMPARE(cells.last(), tree.root());
        const QStorageInfo volume(tree.root());
        // The total is the one figure compared, because free space can change between the two
        // queries.
        QCOMPARE(cells.at(1).toLongLong(), volume.bytesTotal() / 1024);
    }

    void du_data()
    {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // The files hold 5, 2 and 3 bytes. Folder a thus has 7 bytes and the whole tree 10, which
        // the -sh row shows, hidden file included.
        const QStringList tree{"a/", "a/b/", "a/b/f=12345", "a/g=xy", ".hidden=123"};
        QTest::newRow("no operand: bottom-up, current folder last")
            << tree << "" << QStringList{} << "1\ta/b\n1\ta\n1\t.";
        QTest::newRow("current folder in another form keeps the typed form")
            << tree << "" << QStringList{"<root>"} << "1\ta/b\n1\ta\n1\t<root>";
        QTest::newRow("outside the current folder climbs")
            << QStringList{"a/", "a/b/", "a/b/f=12345", "c/"} << "c" << QStringList{"../a"} << "1\t../a/b\n1\t../a";
        // The first line is a/b, the current folder, which shows the operand in place of a dot.
        // The second is a itself, which is .. when seen from a/b.
        QTest::newRow("a subfolder that is the current folder shows the operand")
            << tree << "a/b" << QStringList{"../../a"} << "1\t../../a\n1\t..";
        QTest::newRow("a file operand as typed, in both modes")
            << tree << "" << QStringList{"./a/g", "-s", "a//g"} << "1\t./a/g\n1\ta//g";
        QTest::newRow("summary, human, letters in one word") << tree << "" << QStringList{"-sh"} << "10.0B\t.";
        QTest::newRow("-s with -a gives the summary only") << tree << "" << QStringList{"-s", "-a", "a"} << "1\ta";
        // The subfolder is finished before the files lying directly in a: b comes with its 5
        // bytes, then g with 2, then a with the sum of 7.
        QTest::newRow("-a: files right before their folder") << tree << "" << QStringList{"-ah", "a"}
                                                             << "5.0B\ta/b/f\n5.0B\ta/b\n2.0B\ta/g\n7.0B\ta";
        // Following lf would count the 3 bytes of f twice, and entering ld would add the 10 bytes
        // of e/big; the total stays at 3.
        QTest::newRow("links are neither counted nor entered")
            << QStringList{"d/", "d/f=abc", "d/lf@f", "d/ld@../e", "e/", "e/big=0123456789"} << "d"
            << QStringList{"-ah"} << "3.0B\tf\n3.0B\t.";
        QTest::newRow("empty folder") << QStringList{"empty/"} << "empty" << QStringList{} << "0\t.";
        QTest::newRow("empty folder, human") << QStringList{"empty/"} << "empty" << QStringList{"--human-readable", "."}
                                             << "0.0B\t.";
        // Two files of one byte are 2 bytes together and round up to one block; rounding each file
        // first would give 2.
        QTest::newRow("blocks of the total, not per file")
            << QStringList{"one=x", "two=y"} << "" << QStringList{"--summarize"} << "1\t.";
        QTest::newRow("missing operand, the next still counted")
            << tree << "" << QStringList{"nope", "a/b"}
            << "du: cannot access 'nope': No such file or directory\n1\ta/b";
        QTest::newRow("a dangling link does not exist") << QStringList{"dl@gone"} << "" << QStringList{"dl"}
                                                        << "du: cannot access 'dl': No such file or directory";
        QTest::newRow("a link to a folder as operand is listed")
            << QStringList{"real/", "real/x=1234", "ln@real"} << "" << QStringList{"ln"} << "1\tln";
        // One byte more than a block takes a second block: du rounds up, where df rounds down.
        QTest::newRow("kibibyte steps") << QStringList{"k/", "k/f=" + QString(1025, 'x')} << ""
                                        << QStringList{"k", "-a"} << "2\tk/f\n2\tk";
        QTest::newRow("human with one decimal")
            << QStringList{"h/", "h/f=" + QString(1536, 'x')} << "" << QStringList{"-sh", "h"} << "1.5K\th";
    }

    void du()
    {
        QFETCH(QStringList, specs);
        QFETCH(QString, cwd);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        TempTree tree;
        build(tree, specs);
        RecordingSession session(cwd.isEmpty() ? tree.root() : tree.path(cwd));
        // QFETCH made a local copy of the row's arguments, so they can be expanded in place.
        for (QString& arg : args)
            arg = expand(tree, arg);
        int calls = 0;
        QCOMPARE(run(command("du"), session, args, &calls), expand(tree, expected));
        QCOMPARE(calls, expected.count('\n') + 1);
    }

    // Sibling folders come in the order the folder listing gives, each
    // subtree complete before the next; the folder itself follows them.
    void du_siblings_and_subtrees()
    {
        TempTree tree;
        build(tree, {"p/", "p/x/", "p/x/deep/", "p/x/deep/f=1", "p/y/", "p/y/f=22", "p/z/"});
        RecordingSession session(tree.root());
        const QStringList lines = run(command("du"), session, {"-a", "p"}).split('\n');
        // Gives the position of a whole line, or -1 if it is absent. The order of x, y and z
        // depends on the listing, so the checks compare neighbours rather than fixed positions.
        const auto at = [&](const QString& line) { return lines.indexOf(line); };
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.last(), "1\tp");
        QVERIFY(at("1\tp/x/deep/f") == at("1\tp/x/deep") - 1 && at("1\tp/x/deep") == at("1\tp/x") - 1);
        QVERIFY(at("1\tp/y/f") == at("1\tp/y") - 1);
        QVERIFY(at("0\tp/z") >= 0);
    }

    // An operand above the current folder: folders on the way down to it
    // climb less the nearer they are, the current folder itself shows the
    // operand, and a name that only begins like the next one on the way
    // (bb beside b) is a folder beside the way. Siblings come in listing
    // order, so the lines are compared as a set.
    void du_paths_around_the_current_folder_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        // The line for ../.. is expected twice: once for a/b, the current folder showing the
        // operand, and once for the root of the tree. Folder a between them is .. and c needs no
        // climbing.
        QTest::newRow("folders") << QStringList{"../.."}
                                 << QStringList{"0\t../../ab", "0\t../bb", "1\t..", "1\t../..", "1\t../..", "1\tc"};
        QTest::newRow("files too") << QStringList{"-a", "../.."}
                                   << QStringList{"0\t../../ab", "0\t../bb", "0\t../bb/f", "1\t..", "1\t../..",
                                                  "1\t../..", "1\tc", "1\tc/f"};
        QTest::newRow("the operand inside the current folder") << QStringList{"c"} << QStringList{"1\tc"};
    }

    void du_paths_around_the_current_folder()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        TempTree tree;
        build(tree, {"a/", "a/b/", "a/b/c/", "a/b/c/f=x", "a/bb/", "a/bb/f=", "ab/"});
        RecordingSession session(tree.path("a/b"));
        QStringList lines = run(command("du"), session, args).split('\n');
        // Sorting keeps duplicates, so both ../.. lines still count. The expected lists must be
        // written in sorted order too.
        lines.sort();
        QCOMPARE(lines, expected);
    }

    // A name that is not UTF-8 is shown with U+FFFD for its stray byte.
    void du_shows_names_that_are_not_utf8_decoded()
    {
        TempTree tree;
        tree.make_dir("p");
        // The folder is made by the system call because a name passed as QString would be encoded
        // as valid UTF-8. The byte E9 opens a three-byte sequence that does not follow, so it
        // cannot be decoded.
        QCOMPARE(::mkdir((QFile::encodeName(tree.path("p")) + "/d\xe9").constData(), 0755), 0);
        RecordingSession session(tree.root());
        QCOMPARE(run(command("du"), session, {"-a", "p"}), QStringLiteral("0\tp/d\uFFFD\n0\tp"));
    }

    // Sizes are lengths as the file system reports them, not space used:
    // a sparse file counts its whole length without being read.
    void du_sparse_file()
    {
        TempTree tree;
        build(tree, {"s/"});
        QFile file(tree.path("s/sparse"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is 234 * 1024 * 1024 bytes, so the human form has no fraction and the plain
        // form is 234 * 1024 = 239616 blocks.
        QVERIFY(file.resize(245366784));
        file.close();
        RecordingSession session(tree.root());
        QCOMPARE(run(command("du"), session, {"-h", "s"}), "234.0M\ts");
        QCOMPARE(run(command("du"), session, {"s"}), "239616\ts");
    }

    // Something that is neither a file nor a folder that can be listed:
    // nothing in listing mode, a total of 0 in summary mode.
    void du_operand_that_cannot_be_listed()
    {
        TempTree tree;
        RecordingSession session(tree.root());
        QCOMPARE(run(command("du"), session, {"/dev/null"}), QString());
        QCOMPARE(run(command("du"), session, {"-s", "/dev/null"}), "0\t/dev/null");
        // Opening a FIFO for reading normally waits for a writer, and there is none here, so du
        // has to reach its 0 without such an open.
        QVERIFY(::mkfifo(QFile::encodeName(tree.path("fifo")).constData(), 0600) == 0);
        QCOMPARE(run(command("du"), session, {"-s", "fifo"}), "0\tfifo");
    }
};

DIRSCOPE_TEST_MAIN(TestDiskCommands)
#include "tst_disk_commands.moc"
