/*
 * Tests the chmod and chown commands as found in the registry of built-in commands. Most tests
 * build a fresh temporary tree, open a session at its root, run a command and compare its text,
 * then the resulting modes. chmod_modes instead puts a recorder in place of the file system, so it
 * sees which changes were asked for and in what order. The symbolic modes are compared with what
 * the system's own chmod does to an identical entry, and the last tests cover failures and links
 * during a recursive walk.
 */
#include "command_fixture.h"
#include "common/file_ops.h"
#include "failing_file_system.h"
#include "fs_fixture.h"
#include "platform/service.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "test_env.h"

#include <QApplication>
#include <QProcess>

#include <sys/stat.h>

using command_fixture::build;
using command_fixture::run;
using fs_fixture::mode_of;

namespace {

// Passes every call through and notes each mode change as "path=octal",
// with the path relative to `root`.
class ModeRecorder : public fsops::FileSystem {
public:
    explicit ModeRecorder(QString root)
        : m_root(std::move(root))
    {
    }
    // The call carries a descriptor, so the path is looked up from it. The root itself is shown as
    // "."; for other paths the root and the slash after it are cut off, so <root>/d/a with mode
    // 0750 is noted as "d/a=750". The note is made before the call is passed on, so a change that
    // then fails is listed as well.
    int change_mode_of(int fd, mode_t mode) override
    {
        QString shown = fs_fixture::path_of_descriptor(fd);
        shown = shown == m_root ? QStringLiteral(".") : shown.mid(m_root.size() + 1);
        changes.append(shown + "=" + QString::number(mode, 8));
        return FileSystem::change_mode_of(fd, mode);
    }
    // Entries stand in call order, which lets a test check the order of a recursive walk.
    QStringList changes;

private:
    // Must have no trailing slash and be spelled as the descriptor lookup spells it, because it is
    // compared as text and its length is used to cut the paths.
    QString m_root;
};

// Sets the process's umask for the lifetime of this object.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the old one in the same call, so the value to restore
    // is caught here. The mask belongs to the whole process, not to one thread.
    explicit ScopedUmask(unsigned mask)
        : m_previous(::umask(mode_t(mask)))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    // A copy would restore the mask a second time when it is destroyed, perhaps in the middle of
    // another scope.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

} // namespace

class TestChmodChownCommands : public QObject {
    Q_OBJECT

    CommandRegistry m_registry;

    // The name must be a registered one, as the returned pointer is dereferenced straight away.
    Command& command(const QString& name) { return *m_registry.get_command(name); }

private Q_SLOTS:
    // Qt Test calls this once before the first test, so all tests share the same filled registry.
    void initTestCase() { register_builtin_commands(m_registry); }

    void chown_only_answers()
    {
        TempTree tree;
        build(tree, {"f="});
        RecordingSession session(tree.root());
        QCOMPARE(command("chown").description, QStringLiteral("Change file owner and group (v0.1.1)"));
        QCOMPARE(run(command("chown"), session, {"--help", "--version"}), QStringLiteral("chown (Quillbarrow Terminal) 0.1.1"));
        const QStringList help = run(command("chown"), session, {"-R", "--help"}).split('\n');
        QCOMPARE(help.size(), 9);
        QCOMPARE(help.mid(0, 5), QStringList({"Usage: chown [OPTION]... [OWNER][:[GROUP]] FILE...",
                                              "  or:  chown [OPTION]... --reference=RFILE FILE...",
                                              "Change file owner and group", "", "Options:"}));
        QCOMPARE(help.at(6), QStringLiteral("  --reference=RFILE     use RFILE's owner and group rather than specifying values"));
        // The answer is the same with no operands and with a complete command line, so it does not
        // depend on what was typed.
        for (const QStringList& args : {QStringList(), QStringList({"-R", "user:group", "f"})})
            QCOMPARE(run(command("chown"), session, args), QStringLiteral("chown: not supported on Windows"));
    }

    void chmod_answers_and_refuses()
    {
        TempTree tree;
        build(tree, {"f="});
        ::chmod(tree.path("f").toUtf8().constData(), 0644);
        RecordingSession session(tree.root());
        QCOMPARE(command("chmod").description, QStringLiteral("Change file mode bits (v0.1.0)"));
        QCOMPARE(run(command("chmod"), session, {"--version"}), QStringLiteral("chmod (Quillbarrow Terminal) 0.1.0"));
        QCOMPARE(run(command("chmod"), session, {"755", "f", "--help"}),
                 QStringList({"Usage: chmod [OPTION]... MODE[,MODE]... FILE...", "Change file mode bits", "",
                              "Options:", "  -R, --recursive       change files and directories recursively",
                              "  --version             output version information and exit",
                              "  --help                display this help and exit"})
                     .join('\n'));
        // The words before --help were a complete request for 755; the unchanged 0644 shows that
        // help was answered without carrying it out.
        QCOMPARE(mode_of(tree.path("f")), 0644u);
    }

    // Each row expects the printed text and the mode changes asked of the file system. An empty
    // list of changes means that no file was touched, not merely that a change failed. The file f
    // starts at 04644, set-user-ID included.
    void chmod_modes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("no words") << QStringList() << "chmod: missing operand" << QStringList();
        QTest::newRow("a mode alone") << QStringList({"755"}) << "chmod: missing operand" << QStringList();
        // The word is taken as options and not as a mode, which leaves f as the mode and no file
        // to apply it to.
        QTest::newRow("-w is option letters") << QStringList({"-w", "f"}) << "chmod: missing operand" << QStringList();
        QTest::newRow("-v ignored") << QStringList({"-v", "644", "f"}) << "" << QStringList({"f=644"});
        QTest::newRow("leading zero") << QStringList({"0644", "f"}) << "" << QStringList({"f=644"});
        QTest::newRow("sticky bit passed") << QStringList({"1777", "d"}) << "" << QStringList({"d=1777"});
        QTest::newRow("an 8 or 9 stops before any file")
            << QStringList({"9", "f", "d"}) << "chmod: invalid mode: '9'" << QStringList();
        // Eleven octal sevens are 33 bits, 8589934591, while a signed 32-bit integer ends at
        // 2147483647. The number is valid octal, so the message names the file, yet the empty list
        // shows that no change was attempted. <root> is a placeholder, as the temporary path is
        // known only at run time.
        QTest::newRow("too large for the system")
            << QStringList({"77777777777", "f"})
            << "chmod: changing permissions of '<root>/f': signed integer is greater than maximum" << QStringList();
        // Each clause acts on the classes it names; one that names none on
        // all three, less the umask (022 here).
        for (const auto& [who, changed] : {std::pair{"u+x", "f=4744"}, {"g+x", "f=4654"}, {"o+x", "f=4645"},
                                           {"a+x", "f=4755"}, {"+x", "f=4755"}})
            QTest::newRow(who) << QStringList({who, "f"}) << "" << QStringList({changed});
        QTest::newRow("a= clears all") << QStringList({"a=", "f"}) << "" << QStringList({"f=0"});
        QTest::newRow("= clears all") << QStringList({"=", "f"}) << "" << QStringList({"f=0"});
        // The set-user-ID bit goes too, since this is a file. The umask 022 holds no read bits, so
        // all three classes keep r.
        QTest::newRow("=r exactly") << QStringList({"=r", "f"}) << "" << QStringList({"f=444"});
        // Without an operator the text changes no bits, but the file's present mode is still
        // written back, so a change is recorded.
        QTest::newRow("rwx changes nothing") << QStringList({"rwx", "f"}) << "" << QStringList({"f=4644"});
        QTest::newRow("- alone changes nothing") << QStringList({"-", "f"}) << "" << QStringList({"f=4644"});
        // u+x turns 4644 into 4744; g-w then finds no group write bit to remove.
        QTest::newRow("clauses in order, empty dropped") << QStringList({"u+x,,g-w", "f"}) << "" << QStringList({"f=4744"});
        QTest::newRow("operators in turn") << QStringList({"u-x+w", "f"}) << "" << QStringList({"f=4644"});
        QTest::newRow("missing goes on")
            << QStringList({"644", "missing", "f"}) << "chmod: cannot access 'missing': No such file or directory"
            << QStringList({"f=644"});
        QTest::newRow("-r does not recurse") << QStringList({"-r", "700", "d"}) << "" << QStringList({"d=700"});
        QTest::newRow("an empty operand names no file, not the current folder")
            << QStringList({"700", "", "f"}) << "chmod: cannot access '': No such file or directory"
            << QStringList({"f=700"});
        // The list pins the order: d first, then both of its entries, then what lies in d/sub.
        // Neither d/link nor anything in e, where it points, is listed.
        QTest::newRow("-R walks parents first, links left alone")
            << QStringList({"-R", "750", "d"}) << "" << QStringList({"d=750", "d/sub=750", "d/a=750", "d/sub/b=750"});
        QTest::newRow("-R on a file") << QStringList({"-R", "600", "f"}) << "" << QStringList({"f=600"});
    }

    void chmod_modes()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QFETCH(QStringList, changes);
        TempTree tree;
        build(tree, {"f=", "d/a", "d/sub/b", "d/link@../e", "e/inside"});
        // The rows with clauses that name no class count on this mask. It is set after the tree is
        // built, so the entries are created under the process's own mask; the modes the rows
        // depend on are therefore set explicitly below.
        const ScopedUmask umask(022);
        ::chmod(tree.path("f").toUtf8().constData(), 04644);
        ::chmod(tree.path("d/sub").toUtf8().constData(), 0755);
        RecordingSession session(tree.root());
        ModeRecorder recorder(tree.root());
        // Declared after the recorder, so the override ends before the recorder it refers to is
        // destroyed.
        platform::ScopedOverride<fsops::FileSystem> seam(recorder);
        QCOMPARE(run(command("chmod"), session, args), command_fixture::expand(tree, expected));
        QCOMPARE(recorder.changes, changes);
    }

    // A symbolic mode changes what the system's chmod changes, checked on a
    // twin of the entry: a clause acts on the classes its who letters name
    // (a: all three, with their set-ID and sticky bits); one that names none
    // acts on all three less the umask; a folder keeps its set-ID bits
    // unless a clause names them.
    void chmod_symbolic_modes_match_the_system_chmod_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<unsigned>("start");
        QTest::addColumn<unsigned>("umask");
        // Converts the mode text to QString, because the type of each value must match its column
        // exactly.
        const auto row = [](const char* name, const char* mode, bool folder, unsigned start, unsigned umask) {
            QTest::newRow(name) << QString::fromLatin1(mode) << folder << start << umask;
        };
        row("g+w: the group alone", "g+w", false, 0644, 022);
        row("o-r: others alone", "o-r", false, 0644, 022);
        row("go-rwx: the owner keeps all", "go-rwx", true, 0755, 022);
        row("u=rw,go=r", "u=rw,go=r", false, 0777, 022);
        row("a+x", "a+x", false, 0600, 077);
        row("o-rwx", "o-rwx", true, 0777, 022);
        row("+w: less the umask", "+w", false, 0444, 022);
        // Of the bits 0111, the mask 077 leaves 0100, so 0644 becomes 0744.
        row("+x: less the umask", "+x", false, 0644, 077);
        row("=r: less the umask", "=r", false, 0666, 077);
        // -r removes only 0400, since the mask 077 covers the other read bits: 0644 becomes 0244,
        // and group and others can still read.
        row("u+r,-r: the umask keeps what it holds", "u+r,-r", false, 0644, 077);
        // At the start of a word the dash would make it an option, so the clause is tested behind
        // another one. 0666 becomes 0766 with u+x, then 0566, as the mask 022 leaves only the
        // owner's write bit to remove.
        row("-w as a later clause", "u+x,-w", false, 0666, 022);
        row("+X on a file without x", "+X", false, 0644, 022);
        row("+X on a file with x", "+X", false, 0744, 022);
        row("+X on a folder", "+X", true, 0644, 022);
        row("g=u: copies the owner's", "g=u", false, 0640, 022);
        // The clauses build on each other: o=g turns 0674 into 0677 and g-w then gives 0657. In
        // the other order, others would get 5 instead of 7.
        row("o=g,g-w", "o=g,g-w", false, 0674, 022);
        row("+t", "+t", true, 0777, 022);
        row("u+s", "u+s", false, 0755, 022);
        row("g-s on a folder", "g-s", true, 02755, 022);
        // This row and the next start from the same 06755; the folder keeps its set-ID bits
        // because no clause names them, while the file loses them.
        row("= keeps a folder's set-ID bits", "=", true, 06755, 022);
        row("a= clears a file's", "a=", false, 06755, 022);
        row("u=r on a folder keeps set-user-ID", "u=r", true, 04755, 022);
        // The second operator works on the result of the first: 0544 becomes 0444, then 0644.
        row("operators in turn", "u-x+w", false, 0544, 022);
        row("ug+rw", "ug+rw", false, 0400, 022);
    }

    void chmod_symbolic_modes_match_the_system_chmod()
    {
        QFETCH(QString, mode);
        QFETCH(bool, folder);
        QFETCH(unsigned, start);
        QFETCH(unsigned, umask);
        TempTree tree;
        build(tree, folder ? QStringList({"entry/", "twin/"}) : QStringList({"entry", "twin"}));
        for (const char* name : {"entry", "twin"})
            QCOMPARE(::chmod(QFile::encodeName(tree.path(name)).constData(), mode_t(start)), 0);
        // A child process inherits the umask, so setting it before the system's chmod starts puts
        // both commands under the same mask.
        const ScopedUmask mask(umask);
        // Waits for the program to end and returns its exit code, so a mode that the system
        // refuses fails here and not in the comparison below.
        QCOMPARE(QProcess::execute(QStringLiteral("/bin/chmod"), {mode, tree.path("twin")}), 0);
        RecordingSession session(tree.root());
        QCOMPARE(run(command("chmod"), session, {mode, "entry"}), QString());
        // Compared as octal text so that a mismatch is reported in readable modes.
        QCOMPARE(QString::number(mode_of(tree.path("entry")), 8), QString::number(mode_of(tree.path("twin")), 8));
    }

    void chmod_applies_the_bits_and_reports_each_failure()
    {
        TempTree tree;
        build(tree, {"d/a", "d/b", "d/c", "d/dangling@nowhere"});
        RecordingSession session(tree.root());
        {
            // Makes mode changes on d/b alone fail with EPERM until the block ends, so the
            // commands after it run against the normal file system.
            ScopedFailure failure(QStringLiteral("change_mode"), tree.path("d/b"), EPERM);
            // The dangling link is a link inside the tree: left alone, in silence.
            QCOMPARE(run(command("chmod"), session, {"-R", "a=r", "d"}),
                     "chmod: changing permissions of '" + tree.path("d/b") + "': Operation not permitted");
        }
        // The entries beside d/b still get their bits, so one failure does not end the walk.
        QCOMPARE(mode_of(tree.path("d/a")), 0444u);
        QCOMPARE(mode_of(tree.path("d/c")), 0444u);
        QCOMPARE(run(command("chmod"), session, {"-R", "u+w", "d"}).count('\n'), 0);
        QCOMPARE(mode_of(tree.path("d/c")), 0644u);
    }

    // Inside a walk a link is neither changed nor entered; only an operand
    // that is a link is followed, and entered.
    void chmod_R_leaves_links_inside_the_tree_alone_data()
    {
        QTest::addColumn<QString>("operand");
        QTest::newRow("links to a file and a folder outside") << "A";
        QTest::newRow("an operand that is a link") << "alias";
    }

    void chmod_R_leaves_links_inside_the_tree_alone()
    {
        QFETCH(QString, operand);
        TempTree tree;
        build(tree, {"A/own", "A/sub/", "secret", "sdir/inner", "A/l@../secret", "A/sub/d@../../sdir", "alias@A"});
        // None of these starts at 0777, so a change that reached the wrong entry would show.
        // secret and sdir lie outside A and can be reached from it only through the links l and d.
        for (const auto& [name, mode] : {std::pair{"A/own", 0644}, {"secret", 0600}, {"sdir", 0700}, {"sdir/inner", 0600}})
            QCOMPARE(::chmod(QFile::encodeName(tree.path(name)).constData(), mode_t(mode)), 0);
        RecordingSession session(tree.root());

        QCOMPARE(run(command("chmod"), session, {"-R", "777", operand}), QString());

        // With alias as the operand the same entries must change, A itself included, which shows
        // that the link was followed to its target.
        for (const char* changed : {"A", "A/own", "A/sub"})
            QCOMPARE(mode_of(tree.path(changed)), 0777u);
        QCOMPARE(mode_of(tree.path("secret")), 0600u);
        QCOMPARE(mode_of(tree.path("sdir")), 0700u);
        // Checked apart from sdir, because a walk could enter a linked folder without changing the
        // folder itself.
        QCOMPARE(mode_of(tree.path("sdir/inner")), 0600u);
    }
};

DIRSCOPE_TEST_MAIN(TestChmodChownCommands)
#include "tst_chmod_chown_commands.moc"
