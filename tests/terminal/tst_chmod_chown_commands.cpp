#include "command_fixture.h"
#include "common/file_ops.h"
#include "failing_file_system.h"
#include "fs_fixture.h"
#include "platform/service.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "test_env.h"

#include <QApplication>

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
    int change_mode_of(int fd, mode_t mode) override
    {
        QString shown = fs_fixture::path_of_descriptor(fd);
        shown = shown == m_root ? QStringLiteral(".") : shown.mid(m_root.size() + 1);
        changes.append(shown + "=" + QString::number(mode, 8));
        return FileSystem::change_mode_of(fd, mode);
    }
    QStringList changes;

private:
    QString m_root;
};

} // namespace

class TestChmodChownCommands : public QObject {
    Q_OBJECT

    CommandRegistry m_registry;

    Command& command(const QString& name) { return *m_registry.get_command(name); }

private Q_SLOTS:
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
        QCOMPARE(mode_of(tree.path("f")), 0644u);
    }

    void chmod_modes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("no words") << QStringList() << "chmod: missing operand" << QStringList();
        QTest::newRow("a mode alone") << QStringList({"755"}) << "chmod: missing operand" << QStringList();
        QTest::newRow("-w is option letters") << QStringList({"-w", "f"}) << "chmod: missing operand" << QStringList();
        QTest::newRow("-v ignored") << QStringList({"-v", "644", "f"}) << "" << QStringList({"f=644"});
        QTest::newRow("leading zero") << QStringList({"0644", "f"}) << "" << QStringList({"f=644"});
        QTest::newRow("sticky bit passed") << QStringList({"1777", "d"}) << "" << QStringList({"d=1777"});
        QTest::newRow("an 8 or 9 stops before any file")
            << QStringList({"9", "f", "d"}) << "chmod: invalid mode: '9'" << QStringList();
        QTest::newRow("too large for the system")
            << QStringList({"77777777777", "f"})
            << "chmod: changing permissions of '<root>/f': signed integer is greater than maximum" << QStringList();
        for (const char* who : {"u+x", "g+x", "o+x", "a+x", "+x"})
            QTest::newRow(who) << QStringList({who, "f"}) << "" << QStringList({"f=4755"});
        QTest::newRow("a= clears all") << QStringList({"a=", "f"}) << "" << QStringList({"f=0"});
        QTest::newRow("= clears all") << QStringList({"=", "f"}) << "" << QStringList({"f=0"});
        QTest::newRow("=r exactly") << QStringList({"=r", "f"}) << "" << QStringList({"f=444"});
        QTest::newRow("rwx changes nothing") << QStringList({"rwx", "f"}) << "" << QStringList({"f=4644"});
        QTest::newRow("- alone changes nothing") << QStringList({"-", "f"}) << "" << QStringList({"f=4644"});
        QTest::newRow("clauses in order, empty dropped") << QStringList({"u+x,,g-w", "f"}) << "" << QStringList({"f=4555"});
        QTest::newRow("+ wins over -") << QStringList({"u-x+w", "f"}) << "" << QStringList({"f=4666"});
        QTest::newRow("missing goes on")
            << QStringList({"644", "missing", "f"}) << "chmod: cannot access 'missing': No such file or directory"
            << QStringList({"f=644"});
        QTest::newRow("-r does not recurse") << QStringList({"-r", "700", "d"}) << "" << QStringList({"d=700"});
        QTest::newRow("an empty operand names no file, not the current folder")
            << QStringList({"700", "", "f"}) << "chmod: cannot access '': No such file or directory"
            << QStringList({"f=700"});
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
        ::chmod(tree.path("f").toUtf8().constData(), 04644);
        ::chmod(tree.path("d/sub").toUtf8().constData(), 0755);
        RecordingSession session(tree.root());
        ModeRecorder recorder(tree.root());
        platform::ScopedOverride<fsops::FileSystem> seam(recorder);
        QCOMPARE(run(command("chmod"), session, args), command_fixture::expand(tree, expected));
        QCOMPARE(recorder.changes, changes);
    }

    void chmod_applies_the_bits_and_reports_each_failure()
    {
        TempTree tree;
        build(tree, {"d/a", "d/b", "d/c", "d/dangling@nowhere"});
        RecordingSession session(tree.root());
        {
            ScopedFailure failure(QStringLiteral("change_mode"), tree.path("d/b"), EPERM);
            // The dangling link is a link inside the tree: left alone, in silence.
            QCOMPARE(run(command("chmod"), session, {"-R", "a=r", "d"}),
                     "chmod: changing permissions of '" + tree.path("d/b") + "': Operation not permitted");
        }
        QCOMPARE(mode_of(tree.path("d/a")), 0444u);
        QCOMPARE(mode_of(tree.path("d/c")), 0444u);
        QCOMPARE(run(command("chmod"), session, {"-R", "u+w", "d"}).count('\n'), 0);
        QCOMPARE(mode_of(tree.path("d/c")), 0666u);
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
        for (const auto& [name, mode] : {std::pair{"A/own", 0644}, {"secret", 0600}, {"sdir", 0700}, {"sdir/inner", 0600}})
            QCOMPARE(::chmod(QFile::encodeName(tree.path(name)).constData(), mode_t(mode)), 0);
        RecordingSession session(tree.root());

        QCOMPARE(run(command("chmod"), session, {"-R", "777", operand}), QString());

        for (const char* changed : {"A", "A/own", "A/sub"})
            QCOMPARE(mode_of(tree.path(changed)), 0777u);
        QCOMPARE(mode_of(tree.path("secret")), 0600u);
        QCOMPARE(mode_of(tree.path("sdir")), 0700u);
        QCOMPARE(mode_of(tree.path("sdir/inner")), 0600u);
    }
};

DIRSCOPE_TEST_MAIN(TestChmodChownCommands)
#include "tst_chmod_chown_commands.moc"
