/*
 * These tests build a whole DirscopeApp window and work its Quick Access list through its widgets,
 * then compare the rows shown and the JSON text left in the settings. The window reads the saved
 * list while it is being built, so a test must fill the settings first and create the window
 * afterwards. Where a test is about saving or restarting, a scope ends the first window before the
 * next one starts. The settings store and the home folder are shared by the tests and are emptied
 * before each of them.
 */
#include "fake_prompter.h"
#include "log_capture.h"
#include "lossy_twins.h"
#include "scoped_env.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/sidebar/quick_access_items.h"
#include "views/tabs/browser_tab.h"
#include "working_folder.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>

namespace {

// The sync writes the cleared state out at once, so whatever opens the settings next starts from
// an empty store. The unique_ptr takes over the object that open() returns.
void clear_settings()
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    settings->clear();
    settings->sync();
}

// No sync is needed here: the QSettings destructor writes pending changes when the pointer goes
// out of scope, which is before the caller can build a window.
void store_items(const QString& text)
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    settings->setValue(fm_settings::QUICK_ACCESS_ITEMS, text);
}

// Returns the QVariant rather than a string so that a caller can tell a key that was never written
// (invalid) from a stored "[]".
QVariant stored_items()
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    return settings->value(fm_settings::QUICK_ACCESS_ITEMS);
}

// Each row as "name=path".
QStringList rows(const DirscopeApp& window)
{
    QStringList result;
    for (int row = 0; row < window.note_list->count(); ++row) {
        const QListWidgetItem* item = window.note_list->item(row);
        result.append(item->text() + QLatin1Char('=') + item->data(Qt::UserRole).toString());
    }
    return result;
}

QString entry(const QString& name, const QString& path)
{
    return name + QLatin1Char('=') + path;
}

// Asks for the folders at the time of the call, so the list follows the home in use. A Pictures
// row is left out because it appears only when the cloud folder exists.
QStringList default_rows()
{
    return {entry(QStringLiteral("Home"), QDir::homePath()),
            entry(QStringLiteral("Desktop"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)),
            entry(QStringLiteral("Documents"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
            entry(QStringLiteral("Downloads"), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))};
}

// The add button takes its path from the address bar. Setting the text emits no returnPressed, so
// this is not the same as typing a path and pressing Enter.
void add_address(DirscopeApp& window, const QString& path)
{
    window.address_bar->setText(path);
    window.btn_add_quick->click();
}

// Building the item with the list as parent appends it as the last row and makes the list its
// owner, so callers must not delete it. The path goes in Qt::UserRole and the kind in the role
// after it; an empty kind stands for an ordinary entry.
QListWidgetItem* add_device_row(DirscopeApp& window, const QString& path, const QString& kind)
{
    auto* item = new QListWidgetItem(QStringLiteral("device"), window.note_list);
    item->setData(Qt::UserRole, path);
    item->setData(Qt::UserRole + 1, kind);
    return item;
}

} // namespace

// The tree is shared by all tests of the class, so they only read it. Its second folder name mixes
// two-byte characters with a four-byte one, which takes two UTF-16 units in a QString and so
// exercises the surrogate pair case when saving.
class TestQuickAccess : public QObject {
    Q_OBJECT

    TempTree m_tree{{{QStringLiteral("Projects/"), {}}, {QString::fromUtf8("Fotos \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80/"), {}}}};

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no saved
    // entry or home folder carries over.
    void init()
    {
        clear_settings();
        // This deletes everything below the home path, so HOME must already point to a throwaway
        // folder when the tests run.
        QDir(QDir::homePath()).removeRecursively();
        QDir().mkpath(QDir::homePath());
    }

    void first_start_shows_the_defaults_without_saving_them()
    {
        {
            DirscopeApp window;
            QCOMPARE(rows(window), default_rows());
        }
        // The window is gone by now, so this covers closing as well as starting: neither may write
        // the key. An invalid value means that it does not exist.
        QVERIFY(!stored_items().isValid());

        QDir().mkpath(QDir::homePath() + QStringLiteral("/OneDrive/Pictures"));
        DirscopeApp window;
        QCOMPARE(rows(window),
                 default_rows() << entry(QStringLiteral("Pictures"), QDir::homePath() + QStringLiteral("/OneDrive/Pictures")));
    }

    // The standard folders of a home whose name is not UTF-8 are named by
    // its bytes, never by its twin's, even where the views cannot show them.
    void the_defaults_name_a_home_that_is_not_utf8()
    {
        TempTree tree;
        const QByteArray home = fsops::encode(tree.root()) + "/h\xe9";
        // Both variables must be set before the defaults are asked for. Pointing the config folder
        // at the new tree keeps a user-dirs.dirs of the machine from moving Desktop or Documents
        // elsewhere.
        const ScopedEnv home_set("HOME", home);
        const ScopedEnv config_set("XDG_CONFIG_HOME", fsops::encode(tree.root()));
        QByteArrayList paths;
        for (const QJsonValue& value : quick_access::default_entries(true))
            paths.append(fsops::encode(value.toObject().value(QStringLiteral("path")).toString()));
        // The comparison is made on encoded bytes because they are what tells the real home from a
        // twin: the lone byte e9 is not valid UTF-8.
        QCOMPARE(paths, (QByteArrayList{home, home + "/Desktop", home + "/Documents", home + "/Downloads",
                                        home + "/Pictures"}));
        QCOMPARE(fsops::encode(quick_access::cloud_pictures_path()), home + "/OneDrive/Pictures");
    }

    // An entry that cannot be used is dropped and the rest keep their order, while text that
    // yields no array, or an empty one, gives the defaults. An empty warning column means that
    // warnings are not checked for that row, not that none may be logged.
    void saved_entries_load_in_order_and_broken_ones_are_skipped_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("warning");
        const QString projects = m_tree.path(QStringLiteral("Projects"));
        QTest::newRow("two entries") << QStringLiteral(R"([{"name": "P", "path": "%1"}, {"name": "R", "path": "/"}])").arg(projects)
                                     << QStringList({entry(QStringLiteral("P"), projects), entry(QStringLiteral("R"), QStringLiteral("/"))})
                                     << QString();
        // The empty name alone makes the first entry invalid, since its path "/" exists. The
        // unknown key "extra" in the second does no harm.
        QTest::newRow("empty name skipped")
            << QStringLiteral(R"([{"name": "", "path": "/"}, {"name": "P", "path": "%1", "extra": 1}])").arg(projects)
            << QStringList{entry(QStringLiteral("P"), projects)}
            << QStringLiteral(R"(WARNING: Skipping invalid Quick Access entry: {"name": "", "path": "/"})");
        QTest::newRow("not an object skipped") << QStringLiteral(R"(["just text", {"name": "R", "path": "/"}])")
                                               << QStringList{entry(QStringLiteral("R"), QStringLiteral("/"))}
                                               << QStringLiteral(R"(WARNING: Skipping invalid Quick Access entry: "just text")");
        QTest::newRow("not json") << QStringLiteral("[{broken") << default_rows()
                                  << QStringLiteral("WARNING: Failed to parse quick_access_items JSON: ");
        QTest::newRow("empty array") << QStringLiteral("[]") << default_rows() << QString();
        QTest::newRow("json but no array") << QStringLiteral(R"({"name": "R", "path": "/"})") << default_rows() << QString();
    }

    void saved_entries_load_in_order_and_broken_ones_are_skipped()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        QFETCH(QString, warning);
        store_items(stored);
        DirscopeApp window;
        QCOMPARE(rows(window), expected);
        // The window sets up the logger when it is built; the load runs
        // again to see its records, without the window's console handler.
        dlog::reset();
        LogCapture log;
        // Loading again must replace the rows, not append to them: with "two entries" the list has
        // to stay at two rows rather than grow to four.
        window.load_quick_access_items();
        QCOMPARE(rows(window), expected);
        if (!warning.isEmpty())
            QVERIFY2(log.contains(warning), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(log.contains(QStringLiteral("DEBUG: --- Finished loading Quick Access items ---")));
    }

    // Eight adds to a list of one row give five rows: the repeated path, the missing folder, the
    // device address and the empty text are each turned down. Duplicates are judged by their text,
    // so "Projects/" is accepted next to "Projects".
    void added_entries_are_saved_in_the_compact_ascii_form()
    {
        const QString unusual = m_tree.path(QString::fromUtf8("Fotos \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"));
        const QString projects = m_tree.path(QStringLiteral("Projects"));
        store_items(QStringLiteral(R"([{"name": "Home", "path": "%1"}])").arg(QDir::homePath()));
        {
            DirscopeApp window;
            add_address(window, projects);
            add_address(window, projects);                 // listed already
            add_address(window, projects + QLatin1Char('/')); // another text for it
            add_address(window, m_tree.path(QStringLiteral("missing")));
            add_address(window, QStringLiteral("wpd://Phone"));
            add_address(window, QString());
            add_address(window, unusual);
            add_address(window, QStringLiteral("/"));
            // A path ending in a slash has no last part to use as a name, so the whole text
            // becomes the name, as for "Projects/" and "/".
            QCOMPARE(rows(window), QStringList({entry(QStringLiteral("Home"), QDir::homePath()),
                                                entry(QStringLiteral("Projects"), projects),
                                                entry(projects + QLatin1Char('/'), projects + QLatin1Char('/')),
                                                entry(QFileInfo(unusual).fileName(), unusual),
                                                entry(QStringLiteral("/"), QStringLiteral("/"))}));
            // Adding must not leave the new row selected, or the remove button would have a target
            // the user never chose.
            QVERIFY(window.note_list->selectedItems().isEmpty());
        }
        // The raw string keeps the backslashes as stored text. The accented letter becomes one
        // escape, and the emoji, U+1F600, becomes the pair d83d and de00.
        const QString escaped_name = QStringLiteral(R"(Fotos \u00e9t\u00e9 \ud83d\ude00)");
        // Passing all values in one arg() call replaces the markers in a single pass, so a percent
        // sign inside a path is not taken for another marker.
        const QString expected = QStringLiteral(R"([{"name": "Home", "path": "%1"}, {"name": "Projects", "path": "%2"}, )"
                                                R"({"name": "%2/", "path": "%2/"}, {"name": "%3", "path": "%4/%3"}, )"
                                                R"({"name": "/", "path": "/"}])")
                                     .arg(QDir::homePath(), projects, escaped_name, m_tree.root());
        QCOMPARE(stored_items().toString(), expected);

        // What was saved comes back unchanged at the next start.
        DirscopeApp again;
        // Row 3 is the folder with the escaped name, so this checks that the escapes decode to the
        // same name and path.
        QCOMPARE(rows(again).at(3), entry(QFileInfo(unusual).fileName(), unusual));
    }

    // Each removal is checked in the store while the window is still open, so saving only at close
    // would fail. Removing the last entry stores "[]", which the next start treats like a list
    // that was never saved.
    void removing_entries_saves_at_once_and_empty_brings_the_defaults_back()
    {
        store_items(QStringLiteral(R"([{"name": "R", "path": "/"}, {"name": "H", "path": "%1"}])").arg(QDir::homePath()));
        {
            DirscopeApp window;
            window.btn_remove_quick->click(); // nothing selected
            QCOMPARE(window.note_list->count(), 2);
            // Setting the current row also selects it, and the selection is what the button acts
            // on.
            window.note_list->setCurrentRow(0);
            window.btn_remove_quick->click();
            QCOMPARE(stored_items().toString(), QStringLiteral(R"([{"name": "H", "path": "%1"}])").arg(QDir::homePath()));
            window.note_list->setCurrentRow(0);
            window.btn_remove_quick->click();
            QCOMPARE(stored_items().toString(), QStringLiteral("[]"));
        }
        DirscopeApp window;
        QCOMPARE(rows(window), default_rows());
    }

    void clicking_a_row_opens_it_in_the_current_tab()
    {
        const QString projects = m_tree.path(QStringLiteral("Projects"));
        store_items(QStringLiteral(R"([{"name": "P", "path": "%1"}])").arg(projects));
        DirscopeApp window;
        // The window is shown so that the list is laid out; the click below needs a real rectangle
        // for the row.
        window.show();
        QListWidgetItem* item = window.note_list->item(0);
        // Item views receive mouse events on their viewport, and visualItemRect gives viewport
        // coordinates, so the click must go there and not to the list itself.
        QTest::mouseClick(window.note_list->viewport(), Qt::LeftButton, {},
                          window.note_list->visualItemRect(item).center());
        auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
        QCOMPARE(tab->get_current_path(), projects);
        QCOMPARE(window.address_bar->text(), projects);
        // A second click on the selected row opens it again.
        window.btn_home->click();
        // The home button has moved the tab away, so the path can only match again if this click
        // opened the row. No selection change happens here, so opening must hang on the click.
        QTest::mouseClick(window.note_list->viewport(), Qt::LeftButton, {},
                          window.note_list->visualItemRect(item).center());
        QCOMPARE(tab->get_current_path(), projects);
    }

    // An entry saved by an earlier version may hold a relative path: it is
    // read at home, never in the folder shown nor the program's working
    // folder (each holds a decoy of it), and saved again as the full path.
    void a_relative_entry_is_read_at_home()
    {
        // Three folders called Projects now exist: in the home, in the working folder and in the
        // folder the tab shows. The path that opens tells which one was used.
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Projects"));
        TempTree working({{QStringLiteral("Projects/"), {}}});
        store_items(QStringLiteral(R"([{"name": "P", "path": "Projects"}])"));
        const WorkingFolder in_working(working.root());
        QVERIFY(in_working.entered());
        DirscopeApp window;
        window.show();
        auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
        tab->navigate_to(m_tree.root());
        QListWidgetItem* item = window.note_list->item(0);
        QTest::mouseClick(window.note_list->viewport(), Qt::LeftButton, {},
                          window.note_list->visualItemRect(item).center());
        const QString opened = tab->get_current_path();
        // Adding any entry writes the whole list, which is how the full path of the old relative
        // entry reaches the store.
        add_address(window, m_tree.root());
        QCOMPARE(opened, QDir::homePath() + QStringLiteral("/Projects"));
        QCOMPARE(stored_items().toString(),
                 QStringLiteral(R"([{"name": "P", "path": "%1/Projects"}, {"name": "%2", "path": "%3"}])")
                     .arg(QDir::homePath(), QFileInfo(m_tree.root()).fileName(), m_tree.root()));
    }

    // An entry saved by an earlier version may name a folder whose path is
    // not UTF-8: clicking it leaves the tab where it is and says why, never
    // opening one of the folder's lossy twins; such a folder is not added.
    void an_entry_the_views_cannot_hold_opens_no_twin()
    {
        TempTree names({{QStringLiteral("names/"), {}}});
        lossy_twins::plant_folders(names.path(QStringLiteral("names")), "sub");
        const QString real = lossy_twins::path_of(names.path(QStringLiteral("names")), lossy_twins::real("sub"));
        // The module's own writer produces the stored text, because the path holds bytes that a
        // plain JSON literal could not spell out here.
        store_items(quick_access::write({{QStringLiteral("S"), real}}));
        DirscopeApp window;
        window.show();
        auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
        const QString before = tab->get_current_path();
        QListWidgetItem* item = window.note_list->item(0);
        // The row must carry the exact path even though the views cannot open it; otherwise the
        // click below would test some other folder.
        QCOMPARE(item->data(Qt::UserRole).toString(), real);
        QTest::mouseClick(window.note_list->viewport(), Qt::LeftButton, {},
                          window.note_list->visualItemRect(item).center());
        QCOMPARE(tab->get_current_path(), before);
        QCOMPARE(window.address_bar->text(), before);
        // isHidden() looks at the notice's own state, so the check does not depend on whether its
        // parents are visible.
        QVERIFY(!tab->notice->isHidden());

        add_address(window, real);
        QCOMPARE(window.note_list->count(), 1);
    }

    void remove_button_follows_the_selected_kind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("entry") << QString() << QStringLiteral("Remove Item")
                               << QStringLiteral("Remove selected item from Quick Access");
        QTest::newRow("usb") << QStringLiteral("usb") << QStringLiteral("Eject USB")
                             << QStringLiteral("Safely eject the selected USB device");
        QTest::newRow("android") << QStringLiteral("android") << QStringLiteral("Disconnect")
                                 << QStringLiteral("Safely disconnect the Android device");
    }

    void remove_button_follows_the_selected_kind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        DirscopeApp window;
        QListWidgetItem* item = add_device_row(window, QStringLiteral("/media/stick"), kind);
        item->setSelected(true);
        QVERIFY(window.btn_remove_quick->isEnabled());
        QCOMPARE(window.btn_remove_quick->text(), text);
        QCOMPARE(window.btn_remove_quick->toolTip(), tooltip);
        // Clearing the selection must also undo the device wording, so a button that said "Eject
        // USB" goes back to "Remove Item" and is disabled.
        window.note_list->clearSelection();
        QVERIFY(!window.btn_remove_quick->isEnabled());
        QCOMPARE(window.btn_remove_quick->text(), QStringLiteral("Remove Item"));
    }

    // Device rows share the list with the saved entries, so removing and saving have to tell them
    // apart by their kind.
    void device_rows_are_neither_removed_nor_saved()
    {
        FakePrompter prompter;
        DirscopeApp window;
        add_device_row(window, QStringLiteral("wpd://Phone"), QStringLiteral("android"));
        add_device_row(window, QStringLiteral("/media/stick"), QStringLiteral("usb"));
        // The four defaults fill rows 0 to 3, so row 4 is the Android device. The button only
        // shows a message for it, and the count stays at six.
        window.note_list->setCurrentRow(4);
        window.btn_remove_quick->click();
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Disconnect"));
        QCOMPARE(prompter.boxes.first().text,
                 QStringLiteral("Please unplug your Android device manually to remove it from the list."));
        QCOMPARE(window.note_list->count(), 6);

        // A device's path is listed, so adding that text does nothing.
        window.address_bar->setText(QStringLiteral("/"));
        // Without this row "/" would be accepted as a new entry. The count of seven is the six
        // earlier rows plus this device, so the click added nothing.
        add_device_row(window, QStringLiteral("/"), QStringLiteral("usb"));
        window.btn_add_quick->click();
        QCOMPARE(window.note_list->count(), 7);

        // Removing Home forces a save while three device rows are still listed. The stored text
        // must hold just the other three defaults, which become saved entries at this point.
        window.note_list->setCurrentRow(0);
        window.btn_remove_quick->click();
        QCOMPARE(stored_items().toString(),
                 QStringLiteral(R"([{"name": "Desktop", "path": "%1"}, {"name": "Documents", "path": "%2"}, )"
                                R"({"name": "Downloads", "path": "%3"}])")
                     .arg(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                          QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                          QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the generated .moc has to be included here,
// after the class is complete.
DIRSCOPE_TEST_MAIN(TestQuickAccess)
#include "tst_quick_access.moc"
