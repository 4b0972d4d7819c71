#include "devices/wpd_copy_thread.h"
#include "devices/wpd_file_system_model.h"
#include "devices/wpd_sort_filter_proxy_model.h"
#include "views/dialogs/folder_selection_dialog.h"
#include "views/file_views/file_tree_view.h"
#include "views/tabs/browser_tab.h"

#include "fake_powershell.h"
#include "fake_prompter.h"
#include "log_capture.h"
#include "temp_tree.h"
#include "test_env.h"
#include "wait_until.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeView>

namespace {

// Takes over the "file" scheme for the whole process while it lives, so QDesktopServices hands
// file URLs to it and no desktop program starts. The destructor gives the scheme back, which keeps
// one test from affecting the next.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Qt finds the handler by its name at run time, so open must stay a slot that takes one QUrl.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// In a raw string both backslashes reach the JSON parser, which reads them as one. The shown name
// "photo" differs from the file name "photo.jpg" in the path, and the tests use this to tell which
// of the two is sent to the device.
const QByteArray LISTING = R"([{"Name":"Camera","Path":"X\\Camera","IsFolder":true,"Type":"File folder"},
                               {"Name":"photo","Path":"X\\photo.jpg","Size":3,"Type":"Text"}])";

// The folder a copy script copied into.
QString copy_folder(const QString& script)
{
    // Takes the text between this marker and the next double quote: NameSpace("C:\tmp\a") gives
    // C:\tmp\a. The script must contain the marker, as its absence is not checked.
    const QString marker = QStringLiteral("$destination = $shell.NameSpace(\"");
    const qsizetype open = script.indexOf(marker) + marker.size();
    return script.mid(open, script.indexOf(QLatin1Char('"'), open) - open);
}

} // namespace

class TestDeviceView : public QObject {
    Q_OBJECT

    QFileSystemModel m_model;
    // Handed to each tab as a shared pointer, so the preferences are one object for the fixture
    // and its tabs.
    SharedViewPrefs m_prefs = std::make_shared<ViewPrefs>();

    // Matches on the text of column 0 but returns the index in the requested column, so a test can
    // click anywhere in a named row. Gives an invalid index when no row matches, which the waits
    // use as "not loaded yet".
    static QModelIndex row_of(const BrowserTab& tab, const QString& name, int column = 0)
    {
        for (int row = 0; row < tab.wpd_proxy_model->rowCount(); ++row) {
            const QModelIndex index = tab.wpd_proxy_model->index(row, column);
            if (index.siblingAtColumn(0).data().toString() == name)
                return index;
        }
        return {};
    }

    // Needs a "listing" answer that contains "photo", because that row is the sign that loading
    // has finished. A failed QVERIFY here returns only from this helper, not from the calling
    // test.
    static void show_device_folder(BrowserTab& tab, const QString& path)
    {
        tab.navigate_to(path);
        QVERIFY(wait_until([&] { return row_of(tab, QStringLiteral("photo")).isValid(); }));
    }

    // Answers the folder chooser with `target`, as typed into its address bar.
    static void choose_folder(FakePrompter& prompter, const QString& target)
    {
        // The lambda runs later, when the tab opens its dialog, so target is captured by value.
        // The cast is unchecked: the next dialog must be the folder chooser. Clearing the tree
        // selection leaves the typed path as the only choice.
        prompter.on_dialog = [target](QDialog& dialog) {
            auto& chooser = static_cast<FolderSelectionDialog&>(dialog);
            chooser.tree->selectionModel()->clearSelection();
            chooser.address_bar->setText(target);
            return int(QDialog::Accepted);
        };
    }

private Q_SLOTS:
    // Runs before each test and each data row. It assigns through the pointer, so the shared
    // object stays the same and only its contents return to defaults.
    void init() { *m_prefs = ViewPrefs(); }

    void double_clicks_enter_folders_go_up_and_open_files()
    {
        FakePowershell powershell;
        powershell.answer(QStringLiteral("listing"), LISTING);
        powershell.copied_file(QStringLiteral("copy"), QStringLiteral("photo.jpg"), "JPG");
        // The debug line ahead of the result must not be taken for an error; no message box is
        // expected below.
        powershell.answer(QStringLiteral("copy"), "DEBUG: Navigating to Phone\\DCIM\nRESULT:@DEST@/photo.jpg\n");
        FakePrompter prompter;
        UrlCatcher urls;
        BrowserTab tab(&m_model, m_prefs);
        show_device_folder(tab, QStringLiteral("wpd://Phone/DCIM"));
        QCOMPARE(tab.get_active_view(), tab.wpd_view);

        // Any column of a folder row enters it.
        Q_EMIT tab.wpd_view->doubleClicked(row_of(tab, QStringLiteral("Camera"), 2));
        // The path changes at once, while the rows arrive later, hence the wait before the next
        // click.
        QCOMPARE(tab.get_current_path(), QStringLiteral("wpd://Phone/DCIM/Camera"));
        // The fake listing has no ".." entry, so this row is added by the program. Without the
        // wait, row_of could return an invalid index to the double click.
        QVERIFY(wait_until([&] { return row_of(tab, QStringLiteral("..")).isValid(); }));
        Q_EMIT tab.wpd_view->doubleClicked(row_of(tab, QStringLiteral("..")));
        QCOMPARE(tab.get_current_path(), QStringLiteral("wpd://Phone/DCIM"));
        QVERIFY(wait_until([&] { return row_of(tab, QStringLiteral("photo")).isValid(); }));

        // A file is copied to a temporary folder and opened from there.
        Q_EMIT tab.wpd_view->doubleClicked(row_of(tab, QStringLiteral("photo"), 1));
        // Checked without a wait: the progress dialog must exist as soon as the double click
        // returns.
        QVERIFY(tab.progress_dialog);
        QCOMPARE(tab.progress_dialog->windowTitle(), QStringLiteral("Opening File"));
        QCOMPARE(tab.progress_dialog->labelText(), QStringLiteral("Copying photo from device..."));
        QVERIFY(tab.progress_dialog->isVisible());
        QVERIFY(wait_until([&] { return !urls.opened.isEmpty(); }));
        const QString opened = urls.opened.first().toLocalFile();
        QVERIFY(QFileInfo(opened).dir().dirName().startsWith(QStringLiteral("dirscope-")));
        QCOMPARE(QFileInfo(opened).fileName(), QStringLiteral("photo.jpg"));
        QVERIFY(QFileInfo::exists(opened));
        QVERIFY(wait_until([&] { return !tab.progress_dialog; }));
        QVERIFY(prompter.boxes.isEmpty());
        const QString script = powershell.script(QStringLiteral("copy"), 1);
        QVERIFY(script.contains(QStringLiteral("$path = \"Phone\\DCIM\"")));
        QVERIFY(script.contains(QStringLiteral("ParseName(\"photo\")")));
        // The folder is still there after opening, since the opened program needs the file, so the
        // test removes it itself.
        QDir(QFileInfo(opened).path()).removeRecursively();
    }

    void copy_to_pc_saves_under_a_free_name()
    {
        // The name is already taken in the target, so the copy has to become "photo (1).jpg" and
        // leave the old contents "mine" alone.
        TempTree target({{QStringLiteral("photo.jpg"), "mine"}});
        FakePowershell powershell;
        powershell.answer(QStringLiteral("listing"), LISTING);
        powershell.copied_file(QStringLiteral("copy"), QStringLiteral("photo.jpg"), "JPG");
        powershell.answer(QStringLiteral("copy"), "RESULT:@DEST@/photo.jpg\n");
        FakePrompter prompter;
        choose_folder(prompter, target.root());
        BrowserTab tab(&m_model, m_prefs);
        // The context menu works from pixel positions, so the view needs a real size and layout
        // before visualRect and the viewport height mean anything.
        tab.resize(800, 400);
        tab.show();
        show_device_folder(tab, QStringLiteral("wpd://Phone/DCIM"));

        // Empty space offers nothing.
        tab.on_wpd_context_menu(QPoint(5, tab.wpd_view->viewport()->height() - 2));
        QVERIFY(prompter.menus.isEmpty());

        // Must be set before the call below, because the menu and the folder chooser are both
        // answered before it returns.
        prompter.menu_choices = {QStringLiteral("Copy to PC...")};
        tab.on_wpd_context_menu(tab.wpd_view->visualRect(row_of(tab, QStringLiteral("photo"), 3)).center());
        QCOMPARE(prompter.menus, QList<QStringList>{{QStringLiteral("Copy to PC...")}});
        QCOMPARE(prompter.dialog_titles, QStringList{QStringLiteral("Select Destination Folder")});
        QVERIFY(tab.progress_dialog);
        QCOMPARE(tab.progress_dialog->windowTitle(), QStringLiteral("Copying File"));
        QCOMPARE(tab.progress_dialog->labelText(), QStringLiteral("Copying photo.jpg to PC..."));
        QVERIFY(tab.wpd_copy_worker);
        QVERIFY(wait_until([&] { return !prompter.boxes.isEmpty(); }));

        const QString saved = target.path(QStringLiteral("photo (1).jpg"));
        QCOMPARE(prompter.boxes.first().kind, QStringLiteral("information"));
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Success"));
        QCOMPARE(prompter.boxes.first().text, QStringLiteral("File copied to:\n") + saved);
        QCOMPARE(target.read_file(QStringLiteral("photo (1).jpg")), QByteArray("JPG"));
        QCOMPARE(target.read_file(QStringLiteral("photo.jpg")), QByteArray("mine"));
        // The full name, not the shown one, went to the device.
        QVERIFY(powershell.script(QStringLiteral("copy"), 1).contains(QStringLiteral("ParseName(\"photo.jpg\")")));
        // Saving moves the file out of the temporary folder, which must be gone by the time
        // success is reported, unlike when a file is opened.
        QVERIFY(!QFileInfo::exists(copy_folder(powershell.script(QStringLiteral("copy"), 1))));
        QVERIFY(!tab.progress_dialog);
    }

    void free_names_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("free") << QStringList() << QStringLiteral("photo.jpg") << QStringLiteral("photo.jpg");
        // Numbers are tried in turn: "photo.jpg" and "photo (1).jpg" exist, so (2) is the first
        // free one.
        QTest::newRow("twice taken") << QStringList{QStringLiteral("photo.jpg"), QStringLiteral("photo (1).jpg")}
                                     << QStringLiteral("photo.jpg") << QStringLiteral("photo (2).jpg");
        QTest::newRow("no extension") << QStringList{QStringLiteral("README")} << QStringLiteral("README")
                                      << QStringLiteral("README (1)");
        // A leading dot does not start an extension, so the number goes at the end of the whole
        // name.
        QTest::newRow("leading dot") << QStringList{QStringLiteral(".bashrc")} << QStringLiteral(".bashrc")
                                     << QStringLiteral(".bashrc (1)");
        // Only the part after the last dot counts as the extension, so the number lands before
        // ".gz".
        QTest::newRow("last dot") << QStringList{QStringLiteral("a.tar.gz")} << QStringLiteral("a.tar.gz")
                                  << QStringLiteral("a.tar (1).gz");
    }

    void free_names()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, chosen);
        TempTree folder;
        for (const QString& entry : existing)
            folder.write_file(entry, "x");
        QCOMPARE(BrowserTab::free_destination(folder.root(), name), folder.path(chosen));
    }

    // The text column may hold %1 for the target path, which is known only once the temporary
    // folder exists.
    void failures_are_reported_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("target_is_folder");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        // The box repeats the script's ERROR line and leaves out the DEBUG line before it.
        QTest::newRow("save: not on the device")
            << false << QByteArray("DEBUG: Looking for file photo.jpg\nERROR: File not found: 'photo.jpg' in 'DCIM'\n") << true
            << QStringLiteral("Could not copy file from device.\n\nERROR: File not found: 'photo.jpg' in 'DCIM'")
            << QStringLiteral("ERROR: Failed to copy WPD file: ERROR: File not found");
        // With neither a RESULT nor an ERROR line, the box shows a general text and the detail
        // goes to the log.
        QTest::newRow("open: no result") << true << QByteArray("DEBUG: nothing\n") << true
                                         << QStringLiteral("Could not open file from device.\n\nCopy script failed. See logs for details.")
                                         << QStringLiteral("ERROR: WPDCopyThread: Copy failed. No result path. Stderr: Unknown script error.");
        // Here the copy from the device succeeds and the later move fails, because the target path
        // is an ordinary file.
        QTest::newRow("save: target not a folder")
            << false << QByteArray("RESULT:@DEST@/photo.jpg\n") << false
            << QStringLiteral("Failed to save file: Not a folder: '%1'")
            << QStringLiteral("ERROR: Failed to move copied file: Not a folder");
    }

    void failures_are_reported()
    {
        QFETCH(bool, open);
        QFETCH(QByteArray, answer);
        QFETCH(bool, target_is_folder);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        TempTree target({{QStringLiteral("file"), "f"}});
        const QString target_path = target_is_folder ? target.root() : target.path(QStringLiteral("file"));
        FakePowershell powershell;
        powershell.answer(QStringLiteral("listing"), LISTING);
        powershell.copied_file(QStringLiteral("copy"), QStringLiteral("photo.jpg"), "JPG");
        powershell.answer(QStringLiteral("copy"), answer);
        FakePrompter prompter;
        UrlCatcher urls;
        LogCapture log;
        BrowserTab tab(&m_model, m_prefs);
        show_device_folder(tab, QStringLiteral("wpd://Phone/DCIM"));
        if (open)
            tab.open_wpd_file(QStringLiteral("photo"));
        else
            tab.perform_wpd_copy_to_pc(QStringLiteral("photo.jpg"), target_path);
        QVERIFY(wait_until([&] { return !prompter.boxes.isEmpty(); }));
        QCOMPARE(prompter.boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Error"));
        // The argument is filled in only where %1 occurs, since QString::arg warns when there is
        // no place marker.
        QCOMPARE(prompter.boxes.first().text, text.contains(QStringLiteral("%1")) ? text.arg(target_path) : text);
        QVERIFY2(log.contains(logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(urls.opened.isEmpty());
        // The target must hold just its original file, so a failed copy leaves nothing behind.
        QCOMPARE(target.listing(), QStringList{QStringLiteral("file")});
        // The temporary folder may be removed slightly after the box appears, so this waits for
        // it.
        QVERIFY(wait_until([&] { return !QFileInfo::exists(copy_folder(powershell.script(QStringLiteral("copy"), 1))); }));
        QVERIFY(!tab.progress_dialog);
    }

    void a_cancelled_copy_ends_silently()
    {
        TempTree target;
        FakePowershell powershell;
        powershell.answer(QStringLiteral("listing"), LISTING);
        // Keeps the copy under way long enough for the cancel click to arrive first.
        powershell.delay(QStringLiteral("copy"), 1);
        powershell.copied_file(QStringLiteral("copy"), QStringLiteral("photo.jpg"), "JPG");
        powershell.answer(QStringLiteral("copy"), "RESULT:@DEST@/photo.jpg\n");
        FakePrompter prompter;
        LogCapture log;
        BrowserTab tab(&m_model, m_prefs);
        show_device_folder(tab, QStringLiteral("wpd://Phone/DCIM"));
        tab.perform_wpd_copy_to_pc(QStringLiteral("photo.jpg"), target.root());
        // QPointer turns null when the thread object is deleted, which gives the test a way to see
        // that the worker is really gone.
        const QPointer<WPDCopyThread> thread = tab.wpd_copy_worker;
        // The button found is the progress dialog's cancel button, so this follows the same path
        // as a user's click.
        tab.progress_dialog->findChild<QPushButton*>()->click();
        QVERIFY(log.contains(QStringLiteral("INFO: WPD copy cancelled by user.")));
        QVERIFY(wait_until([&] { return !thread; }));
        // Lets the event loop run on, so that a late result or error box would show up before the
        // checks.
        QTest::qWait(50);
        QVERIFY(prompter.boxes.isEmpty());
        QVERIFY(target.listing().isEmpty());
        QVERIFY(!QFileInfo::exists(copy_folder(powershell.script(QStringLiteral("copy"), 1))));
        QCOMPARE(log.count(QStringLiteral("WPD copy cancelled by user.")), 1);
    }

    void shutdown_ends_copies_under_way()
    {
        TempTree target;
        FakePowershell powershell;
        powershell.answer(QStringLiteral("listing"), LISTING);
        powershell.delay(QStringLiteral("copy"), 30);
        FakePrompter prompter;
        // Held by pointer so the test can destroy the tab while the fakes are still alive.
        auto tab = std::make_unique<BrowserTab>(&m_model, m_prefs);
        show_device_folder(*tab, QStringLiteral("wpd://Phone/DCIM"));
        tab->open_wpd_file(QStringLiteral("photo"));
        tab->perform_wpd_copy_to_pc(QStringLiteral("photo.jpg"), target.root());
        // Waits until the second copy process has started, so that shutdown meets running copies
        // rather than ones still to be launched.
        QVERIFY(wait_until([&] { return powershell.delay_pid(QStringLiteral("copy"), 2) > 0; }));
        QElapsedTimer clock;
        clock.start();
        tab->shutdown();
        tab.reset();
        // The limit is in milliseconds; shutdown has to end the delayed scripts instead of waiting
        // for them to finish.
        QVERIFY(clock.elapsed() < 5000);
        QTest::qWait(50);
        QVERIFY(prompter.boxes.isEmpty());
        // Call 1 is the open and call 2 the save; both temporary folders must be gone.
        for (int call : {1, 2})
            QVERIFY(!QFileInfo::exists(copy_folder(powershell.script(QStringLiteral("copy"), call))));
    }
};

// The moc file is included after this because the Q_OBJECT classes are defined in a source file,
// not a header.
DIRSCOPE_TEST_MAIN(TestDeviceView)
#include "tst_device_view.moc"
