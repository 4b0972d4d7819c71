/*
 * Tests the two plugin helper scripts, one that writes a sample theme and one that makes the
 * plugin folders and shows them. Some tests call the script functions in this process, with the
 * user folders and the folder opener overridden and the output caught in a string stream. Others
 * start the built programs, which such overrides cannot reach, and steer them through environment
 * variables instead. In both cases the exact messages and the state of the files afterwards are
 * compared.
 */
#include "fs_fixture.h"
#include "platform/folder_opener.h"
#include "platform/service.h"
#include "platform/user_folders.h"
#include "special_node.h"
#include "temp_tree.h"
#include "terminal/plugin_manager.h"
#include "terminal/scripts/create_sample_theme.h"
#include "terminal/scripts/open_plugins.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>

#include <sstream>

namespace {

// User data folders below one folder of the test's choice.
class FoldersIn final : public platform::UserFolders {
public:
    explicit FoldersIn(QString root)
        : m_root(std::move(root))
    {
    }
    QString user_data_dir(const QString& author, const QString& application) const override
    {
        // Pure text joining: the root need not exist, which lets a test name a folder that the
        // script has to create itself.
        return m_root + "/" + author + "/" + application;
    }
    QString home_dir() const override { return m_root; }
    std::optional<QString> home_of(const QString& name) const override { return native().home_of(name); }

private:
    QString m_root;
};

// Records the folders it is asked to show, and answers with `failure`.
class RecordingOpener final : public platform::FolderOpener {
public:
    // An empty optional means the folder was shown; a text is the reason it was not, which the
    // script prints.
    std::optional<QString> open_folder(const QString& path) const override
    {
        opened.append(path);
        return failure;
    }
    // Mutable because open_folder is const in the interface, yet has to record its calls.
    mutable QStringList opened;
    std::optional<QString> failure;
};

// The expected file byte for byte: four-space indents, one colour per line and no newline after
// the closing brace. Any change in the script's formatting shows up as a mismatch.
const QByteArray DRACULA = "{\n"
                           "    \"name\": \"Dracula\",\n"
                           "    \"bg\": \"#282a36\",\n"
                           "    \"fg\": \"#f8f8f2\",\n"
                           "    \"ansi\": [\n"
                           "        \"#21222c\",\n        \"#ff5555\",\n        \"#50fa7b\",\n        \"#f1fa8c\",\n"
                           "        \"#bd93f9\",\n        \"#ff79c6\",\n        \"#8be9fd\",\n        \"#f8f8f2\",\n"
                           "        \"#6272a4\",\n        \"#ff5555\",\n        \"#50fa7b\",\n        \"#f1fa8c\",\n"
                           "        \"#bd93f9\",\n        \"#ff79c6\",\n        \"#8be9fd\",\n        \"#ffffff\"\n"
                           "    ]\n"
                           "}";

// Runs a built program without arguments and returns its standard output followed by its standard
// error, whatever order they were written in. A program that does not start or takes longer than
// 20 seconds yields the placeholder text, which then fails the caller's comparison.
QString run_tool(const QString& tool, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program_dir() + "/" + tool, {});
    if (!process.waitForFinished(20000))
        return QStringLiteral("<did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

} // namespace

class TestPluginScripts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sample_theme_is_written_and_loads()
    {
        TempTree tree;
        // None of these three levels exists yet, so the script must create the whole chain of
        // folders.
        FoldersIn folders(tree.path("no/data/yet"));
        platform::ScopedOverride<platform::UserFolders> use(folders);
        const QString file = tree.path("no/data/yet/QuillbarrowLLC/Terminal/plugins/themes/dracula.json");
        // The second pass finds the file already there and must overwrite it with the same bytes
        // and the same message.
        for (int run = 0; run < 2; ++run) {
            std::ostringstream out;
            create_sample_theme_script::create_sample_theme(out);
            QCOMPARE(QString::fromStdString(out.str()),
                     "Successfully created theme file at:\n" + file
                         + "\n\nRestart the Terminal app, and look for 'Dracula' in the Hamburger -> Theme menu.\n");
            QCOMPARE(tree.read_file("no/data/yet/QuillbarrowLLC/Terminal/plugins/themes/dracula.json"), DRACULA);
        }
        PluginManager manager(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        manager.load_plugins();
        // The sample is read by the real loader and comes after the built-in themes; index 15
        // below is the last of its sixteen colours.
        QCOMPARE(manager.get_theme_names(), terminal::THEMES().keys() + QStringList{"Dracula"});
        QCOMPARE(manager.get_theme("Dracula")->ansi.at(15), QStringLiteral("#ffffff"));
    }

    void sample_theme_failure_ends_the_script()
    {
        TempTree tree(QList<TempTree::Entry>{{"blocked", "a file where a folder belongs"}});
        FoldersIn folders(tree.path("blocked"));
        platform::ScopedOverride<platform::UserFolders> use(folders);
        std::ostringstream out;
        // The failure reaches the caller as an exception, and the empty stream shows that no
        // success message was printed before the write was known to have worked.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, create_sample_theme_script::create_sample_theme(out));
        QVERIFY(out.str().empty());
    }

    // The theme never replaces a device, a named pipe or a socket, at its
    // own name or where a link there leads: the tool fails and says why,
    // and the node stays the very node it was. A link to the null device,
    // the usual way to keep a file away, keeps the theme away too.
    void sample_theme_never_replaces_a_special_file_data()
    {
        QTest::addColumn<int>("kind"); // a special_node::Kind, or -1 for a socket
        QTest::addColumn<bool>("linked");
        for (const auto kind : {special_node::Kind::OtherDevice, special_node::Kind::NullDevice,
                                special_node::Kind::NamedPipe})
            QTest::newRow(qPrintable(QStringLiteral("a link to ") + special_node::name_of(kind)))
                << int(kind) << true;
        QTest::newRow("a link to a socket") << -1 << true;
        // The one row without a link: the pipe itself sits at the theme's path.
        QTest::newRow("a named pipe at the theme's name") << int(special_node::Kind::NamedPipe) << false;
    }

    void sample_theme_never_replaces_a_special_file()
    {
        QFETCH(int, kind);
        QFETCH(bool, linked);
        TempTree tree;
        const QString themes = tree.path("data/QuillbarrowLLC/Terminal/plugins/themes");
        QVERIFY(QDir().mkpath(themes));
        const QString theme = themes + "/dracula.json";
        // `node` is where the special file is made. With a link it lies outside the data folder
        // and the theme path points to it; otherwise both are the same path.
        const QString node = linked ? tree.path("node") : theme;
        // Declared at function level because closing a QLocalServer removes its socket file; it
        // has to live until the identity is compared at the end.
        QLocalServer socket;
        // A negative kind must be handled first, as -1 is no special_node::Kind. Where the system
        // refuses to make a device or pipe, the row is skipped instead of failed.
        if (kind < 0)
            QVERIFY(socket.listen(node));
        else if (!special_node::make(node, special_node::Kind(kind)))
            QSKIP("special files cannot be made here");
        if (linked)
            fs_fixture::make_link(node, theme);
        // Taken before the tool runs, so that a node deleted and made anew at the same path can be
        // told from the untouched one.
        const std::optional<special_node::Identity> before = special_node::identity_of(node);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tool runs in its own process, so XDG_DATA_HOME leads it to the temporary tree.
        environment.insert("XDG_DATA_HOME", tree.path("data"));
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(program_dir() + "/create_sample_theme", {});
        QVERIFY(tool.waitForFinished(20000));
        QCOMPARE(tool.exitCode(), 1);
        QCOMPARE(tool.readAllStandardOutput(), QByteArray());
        // The message names the theme's own path even when the special file is at the far end of a
        // link.
        QCOMPARE(QString::fromUtf8(tool.readAllStandardError()),
                 "create_sample_theme: cannot write " + theme + ": Not a regular file\n");
        QCOMPARE(special_node::identity_of(node), before);
        // The link must survive as a link, not be swapped for a regular file; in the row without
        // one, no link may appear.
        QCOMPARE(QFileInfo(theme).isSymLink(), linked);
    }

    // A link at the theme's name that leads to a regular file elsewhere is
    // followed, as for every file of the program's own: that file gets the
    // theme, and the link stays.
    void sample_theme_goes_where_a_link_to_a_file_leads()
    {
        TempTree tree(QList<TempTree::Entry>{{"kept/my-dracula.json", "old"}});
        FoldersIn folders(tree.path("data"));
        platform::ScopedOverride<platform::UserFolders> use(folders);
        const QString themes = tree.path("data/QuillbarrowLLC/Terminal/plugins/themes");
        QVERIFY(QDir().mkpath(themes));
        // The first argument is the target and the second the new link. The old content of the
        // target must be gone afterwards, which shows that the write went through the link.
        fs_fixture::make_link(tree.path("kept/my-dracula.json"), themes + "/dracula.json");
        std::ostringstream out;
        create_sample_theme_script::create_sample_theme(out);
        QVERIFY(QFileInfo(themes + "/dracula.json").isSymLink());
        QCOMPARE(tree.read_file("kept/my-dracula.json"), DRACULA);
    }

    // The first two rows have equal columns. They differ by their tag, which the test compares to
    // decide whether to make folders beforehand, so renaming the second row means changing that
    // comparison too.
    void open_plugins_folder_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("opens");
        QTest::newRow("folders made, folder shown") << false << true;
        QTest::newRow("folders already there, shown again") << false << true;
        QTest::newRow("file manager fails") << false << false;
        QTest::newRow("folders cannot be made, still tries to open") << true << false;
    }

    void open_plugins_folder()
    {
        QFETCH(bool, blocked);
        QFETCH(bool, opens);
        // The blocking file is present in every row, but takes effect just where it is chosen as
        // the data root.
        TempTree tree(QList<TempTree::Entry>{{"blocked", "a file where a folder belongs"}});
        FoldersIn folders(tree.path(blocked ? "blocked" : "data"));
        platform::ScopedOverride<platform::UserFolders> use(folders);
        RecordingOpener opener;
        if (!opens)
            opener.failure = QStringLiteral("no file manager");
        platform::ScopedOverride<platform::FolderOpener> use_opener(opener);
        const QString plugins = tree.path(blocked ? "blocked" : "data") + "/QuillbarrowLLC/Terminal/plugins";
        if (QTest::currentDataTag() == QLatin1String("folders already there, shown again"))
            QVERIFY(QDir().mkpath(plugins + "/commands"));

        std::ostringstream out;
        open_plugins_script::open_plugins_folder(out);
        QStringList expected;
        // One error line stands in for the four folder lines, as nothing can be made below a
        // regular file. The script still goes on to the opening step.
        if (blocked) {
            expected << "[ERROR] Could not create directories: Not a directory";
        } else {
            // The empty string stands for the plugins folder itself. The order of this list is the
            // order of the printed lines.
            for (const char* sub : {"", "/fonts", "/themes", "/commands"}) {
                expected << "[OK] Created/Verified: " + plugins + sub;
                QVERIFY(QFileInfo(plugins + sub).isDir());
            }
        }
        expected << "" << "Opening: " + plugins;
        if (!opens)
            expected << "[ERROR] Could not open folder: no file manager";
        // The last row thus expects the directory error, an empty line, the "Opening" line and the
        // opener's error, each ended by a newline.
        QCOMPARE(QString::fromStdString(out.str()), expected.join('\n') + '\n');
        // The opener is asked exactly once, and for the plugins folder, even when that folder
        // could not be made.
        QCOMPARE(opener.opened, QStringList{plugins});
    }

    void desktop_file_manager_is_asked_through_xdg_open()
    {
        TempTree tree(QList<TempTree::Entry>{
            {"bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n"}});
        QFile::setPermissions(tree.path("bin/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", tree.path("data"));
        environment.insert("PATH", tree.path("bin") + ":/usr/bin:/bin");
        const QString plugins = tree.path("data/QuillbarrowLLC/Terminal/plugins");

        const QString shown = run_tool("open_plugins", environment);
        QVERIFY2(shown.endsWith("\nOpening: " + plugins + "\n"), qPrintable(shown));
        QTRY_VERIFY(tree.exists("bin/opened"));
        QTRY_COMPARE(QString::fromUtf8(tree.read_file("bin/opened")), plugins);

        // Without the folder there is nothing to show.
        QVERIFY(QDir(plugins).removeRecursively());
        // The native opener is called directly here, and must report the missing folder as a
        // returned text.
        const std::optional<QString> failure = platform::FolderOpener::native().open_folder(plugins);
        QCOMPARE(failure, std::optional<QString>("No such folder: '" + plugins + "'"));

        // The plugins folder was removed above, so the tool has to make it again before it can
        // write the theme.
        const QString written = run_tool("create_sample_theme", environment);
        QVERIFY2(written.startsWith("Successfully created theme file at:\n" + tree.path("data")), qPrintable(written));
        QCOMPARE(tree.read_file("data/QuillbarrowLLC/Terminal/plugins/themes/dracula.json"), DRACULA);
    }
};

// The moc include below supplies the meta-object code for the Q_OBJECT class, through which Qt
// Test finds the private slots by name.
DIRSCOPE_TEST_MAIN(TestPluginScripts)
#include "tst_plugin_scripts.moc"
