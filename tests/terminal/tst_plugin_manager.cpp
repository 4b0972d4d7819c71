/*
 * Tests how PluginManager finds themes and fonts below the user data folder, and what it does with
 * broken ones. Each test points that folder into a temporary tree through a scoped override,
 * builds a manager, and then calls load_plugins to read what lies in the plugin folders. Results
 * come back through the manager's getters and through captured log lines. The override has to be
 * in place before the manager is built, because the plugin path is already set when the
 * constructor returns.
 */
#include "log_capture.h"
#include "platform/service.h"
#include "platform/user_folders.h"
#include "temp_tree.h"
#include "terminal/plugin_manager.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>

namespace {

// Sixteen distinct colours as JSON text. "#ffffff" occurs once, as the last entry, so a replace on
// it spoils exactly one colour and leaves the count at sixteen.
const char* const PALETTE = "[\"#000000\", \"#111111\", \"#222222\", \"#333333\", \"#444444\", \"#555555\", "
                            "\"#666666\", \"#777777\", \"#888888\", \"#999999\", \"#aaaaaa\", \"#bbbbbb\", "
                            "\"#cccccc\", \"#dddddd\", \"#eeeeee\", \"#ffffff\"]";

// `extra` is pasted between the palette and the closing brace, so it must be empty or begin with a
// comma: `, "name": 5` gives `{..., "ansi": [...], "name": 5}`.
QByteArray theme_json(const QByteArray& extra, const QByteArray& palette = PALETTE)
{
    return "{\"bg\": \"#010203\", \"fg\": \"#040506\", \"ansi\": " + palette + extra + "}";
}

// User data folders inside one temporary folder.
class FoldersIn final : public platform::UserFolders {
public:
    explicit FoldersIn(QString root)
        : m_root(std::move(root))
    {
    }
    QString user_data_dir(const QString& author, const QString& application) const override
    {
        // The author comes first here, while PluginManager's constructor takes the application
        // first. Swapping either pair would move the plugins folder away from
        // QuillbarrowLLC/Terminal.
        return m_root + "/" + author + "/" + application;
    }
    QString home_dir() const override { return m_root; }
    // Looking up another user's home still goes to the native service; the temporary root does not
    // apply to it.
    std::optional<QString> home_of(const QString& name) const override { return native().home_of(name); }

private:
    QString m_root;
};

const QString SYSTEM_FONT = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");

} // namespace

class TestPluginManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void makes_its_folders_and_starts_with_the_built_in_themes()
    {
        TempTree tree;
        FoldersIn folders(tree.root());
        // Declared after `folders`, so it is destroyed first and the override ends while the
        // object it was given still exists.
        platform::ScopedOverride<platform::UserFolders> use(folders);
        PluginManager manager(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        QCOMPARE(manager.plugin_dir, tree.path("QuillbarrowLLC/Terminal/plugins"));
        // Checked before load_plugins runs, which pins the making of the three folders to the
        // constructor.
        for (const char* sub : {"themes", "fonts", "commands"})
            QVERIFY(QFileInfo(manager.plugin_dir + "/" + sub).isDir());
        manager.load_plugins();
        QCOMPARE(manager.get_theme_names(), terminal::THEMES().keys());
        QVERIFY(manager.get_custom_fonts().isEmpty());
        QVERIFY(manager.get_theme("Quillbarrow Dark"));
        // Names match by exact case, and an unknown name yields a null pointer, so callers must
        // check before they dereference.
        QCOMPARE(manager.get_theme("quillbarrow dark"), nullptr);
        QCOMPARE(manager.get_theme("Nope"), nullptr);
    }

    void folder_that_cannot_be_made_is_logged()
    {
        // A regular file serves as the data root, so no folder can be made below it.
        TempTree tree(QList<TempTree::Entry>{{"blocked", "a file where a folder belongs"}});
        FoldersIn folders(tree.path("blocked"));
        platform::ScopedOverride<platform::UserFolders> use(folders);
        // Capturing starts before construction, where the folders are made. The count of one spans
        // both calls, so load_plugins must not report the same failure again.
        LogCapture log;
        PluginManager manager(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        manager.load_plugins();
        QCOMPARE(log.count(QStringLiteral("ERROR: Could not create plugin directories: ")), 1);
        QCOMPARE(manager.get_theme_names(), terminal::THEMES().keys());
    }

    // Qt Test pairs this slot with theme_files by its `_data` suffix. `files` are relative to the
    // themes folder, `added` lists the expected names besides the built-in ones and "Good", and
    // `log` holds texts that must appear. An empty `log` checks nothing about logging.
    void theme_files_data()
    {
        QTest::addColumn<QList<TempTree::Entry>>("files");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("name from the file") << QList<TempTree::Entry>{{"Ocean.json", theme_json("")}}
                                            << QStringList{"Ocean"} << QStringList{"INFO: Loaded custom theme: Ocean"};
        // A name inside the document wins over the file name, so x.json shows up as "Deep Sea".
        QTest::newRow("name inside") << QList<TempTree::Entry>{{"x.json", theme_json(", \"name\": \"Deep Sea\"")}}
                                     << QStringList{"Deep Sea"} << QStringList{};
        // The extension is matched without regard to case and just the last one is cut off:
        // my.dark.JSON becomes "my.dark".
        QTest::newRow("upper-case extension, last extension only")
            << QList<TempTree::Entry>{{"my.dark.JSON", theme_json("")}} << QStringList{"my.dark"} << QStringList{};
        QTest::newRow("other names ignored")
            << QList<TempTree::Entry>{{"t.json.bak", theme_json("")}, {"noext", theme_json("")}} << QStringList{}
            << QStringList{};
        QTest::newRow("missing palette")
            << QList<TempTree::Entry>{{"a.json", "{\"bg\": \"#000000\", \"fg\": \"#ffffff\"}"}} << QStringList{}
            << QStringList{"WARNING: Invalid theme format in a.json"};
        QTest::newRow("short palette") << QList<TempTree::Entry>{{"a.json", theme_json("", "[\"#000000\"]")}}
                                       << QStringList{} << QStringList{"WARNING: Invalid theme format in a.json"};
        // The entry is still a JSON string, so parsing succeeds and it is the check of the colour
        // text that rejects the theme.
        QTest::newRow("palette with a bad colour")
            << QList<TempTree::Entry>{{"a.json", theme_json("", QByteArray(PALETTE).replace("#ffffff", "red;}"))}}
            << QStringList{} << QStringList{"WARNING: Invalid theme format in a.json"};
        // The quotes are replaced along with the colour, which leaves a bare number 7 in the
        // array.
        QTest::newRow("palette entry not text")
            << QList<TempTree::Entry>{{"a.json", theme_json("", QByteArray(PALETTE).replace("\"#ffffff\"", "7"))}}
            << QStringList{} << QStringList{"WARNING: Invalid theme format in a.json"};
        // This is valid JSON of the wrong shape, hence a format warning; text that cannot be read
        // or parsed gives an error line instead.
        QTest::newRow("not an object") << QList<TempTree::Entry>{{"a.json", "[1, 2]"}} << QStringList{}
                                       << QStringList{"WARNING: Invalid theme format in a.json"};
        QTest::newRow("name not text") << QList<TempTree::Entry>{{"a.json", theme_json(", \"name\": 5")}}
                                       << QStringList{} << QStringList{"WARNING: Invalid theme format in a.json"};
        QTest::newRow("syntax error") << QList<TempTree::Entry>{{"bad.json", "{\"bg\": "}} << QStringList{}
                                      << QStringList{"ERROR: Error loading theme bad.json: "};
        // A leading byte-order mark is not skipped: the file fails to load although the JSON after
        // it is well formed.
        QTest::newRow("byte-order mark") << QList<TempTree::Entry>{{"bom.json", "\xEF\xBB\xBF" + theme_json("")}}
                                         << QStringList{} << QStringList{"ERROR: Error loading theme bom.json: "};
        // The byte 0xFF cannot occur in UTF-8. Unknown keys such as "x" are otherwise accepted, so
        // the encoding is what fails here.
        QTest::newRow("not UTF-8") << QList<TempTree::Entry>{{"u.json", theme_json(", \"x\": \"\xff\"")}}
                                   << QStringList{} << QStringList{"ERROR: Error loading theme u.json: "};
        // A folder whose name ends in .json is still picked up as a candidate, and then reported
        // as a load error.
        QTest::newRow("folder") << QList<TempTree::Entry>{{"dir.json/", {}}} << QStringList{}
                                << QStringList{"ERROR: Error loading theme dir.json: "};
    }

    void theme_files()
    {
        QFETCH(QList<TempTree::Entry>, files);
        QFETCH(QStringList, added);
        QFETCH(QStringList, log);
        TempTree tree;
        FoldersIn folders(tree.root());
        platform::ScopedOverride<platform::UserFolders> use(folders);
        PluginManager manager(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        // This name sorts after the file names in the rows, so a loader going in name order meets
        // the broken file first and has to carry on past it.
        TempTree::Entry good{"zz_good.json", theme_json(", \"name\": \"Good\"")};
        QList<TempTree::Entry> entries;
        for (const TempTree::Entry& entry : files)
            entries.append({"QuillbarrowLLC/Terminal/plugins/themes/" + entry.first, entry.second});
        entries.append({"QuillbarrowLLC/Terminal/plugins/themes/" + good.first, good.second});
        // The files are added after the manager exists, so load_plugins has to read the folder
        // when it is called.
        tree.add(entries);

        LogCapture capture;
        manager.load_plugins();
        QStringList names = manager.get_theme_names();
        // The built-in themes come first and in their own order. The literal 5 is their number,
        // here and in the next step, so both must change when a built-in theme is added or
        // removed.
        QCOMPARE(names.mid(0, 5), terminal::THEMES().keys());
        names = names.mid(5);
        // The good file loads whatever fails beside it.
        QVERIFY(names.removeOne("Good"));
        // With the built-in names and "Good" taken out, exactly the expected names may remain; a
        // rejected file must leave no entry.
        QCOMPARE(names, added);
        for (const QString& line : log)
            QVERIFY2(capture.contains(line), qPrintable(capture.lines().join('\n')));
        if (!added.isEmpty()) {
            const ThemeRecord* theme = manager.get_theme(added.first());
            QCOMPARE(theme->bg, QStringLiteral("#010203"));
            QCOMPARE(theme->ansi.size(), 16);
        }
    }

    // A file theme that bears a built-in name takes over that entry's contents but keeps its place
    // in the list, so the order of names does not change.
    void file_theme_replaces_a_built_in_in_place()
    {
        TempTree tree;
        FoldersIn folders(tree.root());
        platform::ScopedOverride<platform::UserFolders> use(folders);
        tree.write_file("QuillbarrowLLC/Terminal/plugins/themes/mine.json",
                        theme_json(", \"name\": \"Quillbarrow Dark\", \"extra\": true"));
        PluginManager manager(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        manager.load_plugins();
        QCOMPARE(manager.get_theme_names(), terminal::THEMES().keys());
        QCOMPARE(manager.get_theme("Quillbarrow Dark")->bg, QStringLiteral("#010203"));
        // Keys the manager has no field for stay readable in the record's document.
        QVERIFY(manager.get_theme("Quillbarrow Dark")->document.value("extra").toBool());
        // The shared built-in table keeps its own colour, so the replacement must be made in the
        // manager's data and not in THEMES().
        QCOMPARE(terminal::THEMES().find("Quillbarrow Dark")->bg, QStringLiteral("#121212"));
    }

    void fonts_are_registered_once_each()
    {
        if (!QFile::exists(SYSTEM_FONT))
            QSKIP("no DejaVu Sans Mono on this machine");
        TempTree tree;
        FoldersIn folders(tree.root());
        platform::ScopedOverride<platform::UserFolders> use(folders);
        const QString fonts = "QuillbarrowLLC/Terminal/plugins/fonts/";
        // Two levels of subfolders and an upper-case extension check that the font search goes
        // down the tree and ignores case.
        QDir().mkpath(tree.path(fonts + "deeper/down"));
        QVERIFY(QFile::copy(SYSTEM_FONT, tree.path(fonts + "deeper/down/Mono.TTF")));
        tree.write_file(fonts + "broken.otf", "not a font");
        tree.write_file(fonts + "notes.txt", "ignored");
        tree.make_dir("own");
        // The same font under a second path: both copies carry one family name, which must be
        // listed and logged once.
        QVERIFY(QFile::copy(SYSTEM_FONT, tree.path("own/same.ttf")));

        PluginManager manager(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        LogCapture log;
        // The separate folder is loaded first, so the copy in the plugins folder is the duplicate
        // when load_plugins reaches it. The missing folder in between must not stop the later
        // loading.
        manager.load_fonts_from_dir(tree.path("own"));
        manager.load_fonts_from_dir(tree.path("not-there"));
        manager.load_plugins();
        QCOMPARE(manager.get_custom_fonts(), QStringList{"DejaVu Sans Mono"});
        QCOMPARE(log.count("INFO: Loaded custom font: DejaVu Sans Mono"), 1);
        QCOMPARE(log.count("WARNING: Failed to load font: " + tree.path(fonts + "broken.otf")), 1);
        QVERIFY(QFontDatabase::families().contains("DejaVu Sans Mono"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after the class.
DIRSCOPE_TEST_MAIN(TestPluginManager)
#include "tst_plugin_manager.moc"
