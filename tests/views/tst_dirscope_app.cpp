#include "common/app_identity.h"
#include "fake_drives.h"
#include "fake_powershell.h"
#include "platform/user_folders.h"
#include "test_env.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/window_fit.h"
#include "views/widgets/asset_icons.h"
#include "wait_until.h"
#include "common/log.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include <algorithm>

namespace {

int strongest_alpha(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
    return strongest;
}

} // namespace

class TestDirscopeApp : public QObject {
    Q_OBJECT

    static QString data_dir()
    {
        return platform::user_data_dir(QString::fromUtf8(dirscope::APP_AUTHOR), QString::fromUtf8(dirscope::APP_NAME));
    }

    static void clear_settings()
    {
        std::unique_ptr<QSettings> settings(fm_settings::open());
        settings->clear();
        settings->sync();
    }

private Q_SLOTS:
    void init() { clear_settings(); }

    void first_start_uses_defaults_and_creates_the_log()
    {
        QFile::remove(data_dir() + QStringLiteral("/scrivlet.log"));
        FakeDrives drives;
        EmptyPath no_powershell; // as on every Linux system
        DirscopeApp window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Dirscope"));
        // 900 x 600 wherever the screen holds it with the window's frame.
        QCOMPARE(window.size(), window_fit::fitted_size(QSize(900, 600), window.windowHandle()->frameMargins(),
                                                        window.screen()->availableGeometry().size()));
        QVERIFY(!window.sidebar_minimized);
        QCOMPARE(window.btn_toggle_sidebar->text(), QStringLiteral("<"));
        QCOMPARE(window.sidebar_container->maximumWidth(), 180);
        QCOMPARE(window.view_prefs->default_mode, QStringLiteral("tree"));
        QVERIFY(window.view_prefs->paths.isEmpty());

        // The release build logs warnings and worse only, so neither the
        // info record written at set-up nor the device detector's finding
        // that there is no PowerShell is in the fresh log. The second scan
        // begins only once the first has looked for portable devices.
        QVERIFY(wait_until([&] { return drives.enumerations() >= 2; }));
        QFile log(data_dir() + QStringLiteral("/scrivlet.log"));
        QVERIFY(log.exists());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray());
    }

    void log_records_have_the_file_format()
    {
        DirscopeApp window;
        dlog::warning(QStringLiteral("something odd"));
        QFile log(data_dir() + QStringLiteral("/scrivlet.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The device detector's thread may log beside us; every record is
        // one whole line in the file format, ours among them.
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        static const QRegularExpression format(
            QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - (DEBUG|INFO|WARNING|ERROR|CRITICAL) - .+$)"));
        const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
        for (const QString& line : lines)
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        const auto ours = std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.endsWith(QStringLiteral(" - WARNING - something odd"));
        });
        QCOMPARE(ours, qsizetype(1));
    }

    void toolbar_matches_the_layout()
    {
        DirscopeApp window;
        const QList<QPair<QPushButton*, QString>> fixed{
            {window.btn_back, QStringLiteral("Back")},
            {window.btn_forward, QStringLiteral("Forward")},
            {window.btn_up, QStringLiteral("Up")},
            {window.btn_home, QStringLiteral("Home")},
            {window.btn_add_quick, QStringLiteral("Add to Quick Access")},
            {window.btn_prefs, QStringLiteral("Preferences")},
            {window.btn_terminal, QStringLiteral("Toggle Terminal")},
        };
        for (const auto& [button, tooltip] : fixed) {
            QCOMPARE(button->toolTip(), tooltip);
            QCOMPARE(button->size(), QSize(28, 28));
        }
        // The drawn icons are beside the executable, so icons replace the
        // fallback texts; the terminal button always shows its text.
        QVERIFY(!window.btn_back->icon().isNull());
        QCOMPARE(window.btn_terminal->text(), QStringLiteral(">_"));
        // Back has nowhere to go yet: its light icon is drawn faded, so the
        // disabled button looks it.
        QVERIFY(!window.btn_back->isEnabled());
        const QIcon back = window.btn_back->icon();
        QVERIFY(strongest_alpha(back.pixmap(28, QIcon::Disabled)) * 2 < strongest_alpha(back.pixmap(28, QIcon::Normal)));
        // A missing icon file leaves the fallback text.
        QPushButton missing;
        asset_icons::set_icon_or_text(&missing, "no-such-icon.png", QStringLiteral("~"));
        QCOMPARE(missing.text(), QStringLiteral("~"));
        QVERIFY(missing.icon().isNull());
        QCOMPARE(window.search_bar->placeholderText(), QStringLiteral("Search..."));
        QCOMPARE(window.search_bar->maximumWidth(), 200);
        QCOMPARE(window.btn_about->objectName(), QStringLiteral("aboutButton"));
        QVERIFY(window.btn_qai->isHidden());
        QVERIFY(!window.btn_qai->isEnabled());
        QVERIFY(!window.btn_remove_quick->isEnabled());
        QVERIFY(!window.windowIcon().isNull());

        // The "+" pseudo-tab is last, has no close button and cannot move.
        const int last = window.tabs->count() - 1;
        QCOMPARE(window.tabs->tabText(last), QStringLiteral("+"));
        QCOMPARE(window.tabs->tabToolTip(last), QStringLiteral("New Tab (Ctrl+T)"));
        QCOMPARE(window.tabs->tabBar()->tabButton(last, QTabBar::RightSide), nullptr);
        QVERIFY(!window.tabs->isMovable());
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("/assets/icons/custom_close.png)")));
    }

    void sidebar_toggle_is_stored_at_once()
    {
        {
            std::unique_ptr<QSettings> settings(fm_settings::open());
            settings->setValue(fm_settings::SIDEBAR_MINIMIZED, true);
        }
        DirscopeApp window;
        QVERIFY(window.sidebar_minimized);
        QCOMPARE(window.btn_toggle_sidebar->text(), QStringLiteral(">"));
        QVERIFY(window.sidebar_container->isHidden());
        QCOMPARE(window.sidebar_container->maximumWidth(), 0);

        window.btn_toggle_sidebar->click();
        QVERIFY(!window.sidebar_container->isHidden());
        QCOMPARE(window.sidebar_container->maximumWidth(), 180);
        QCOMPARE(window.btn_toggle_sidebar->text(), QStringLiteral("<"));
        std::unique_ptr<QSettings> settings(fm_settings::open());
        QCOMPARE(settings->value(fm_settings::SIDEBAR_MINIMIZED).toBool(), false);
    }

    void close_writes_the_keys_and_the_size_comes_back()
    {
        // Not the default, and within the screen's room for windows.
        const QSize size = QApplication::primaryScreen()->availableGeometry().size() - QSize(20, 20);
        {
            DirscopeApp window;
            window.show();
            window.resize(size);
            window.address_bar->setText(QStringLiteral("/typed/but/not/confirmed"));
            QVERIFY(window.close());
        }
        std::unique_ptr<QSettings> settings(fm_settings::open());
        QCOMPARE(settings->value(fm_settings::WINDOW_SIZE).toSize(), size);
        QCOMPARE(settings->value(fm_settings::LAST_DIRECTORY).toString(), QStringLiteral("/typed/but/not/confirmed"));
        QCOMPARE(settings->value(fm_settings::TERMINAL_VISIBLE).toBool(), false);
        QVERIFY(settings->contains(fm_settings::OPEN_TABS));
        QVERIFY(settings->contains(fm_settings::ACTIVE_TAB_INDEX));

        DirscopeApp again;
        QCOMPARE(again.size(), size);
    }

    // A stored size larger than the screen's room for windows comes back no
    // larger than that room (a window too big for its drawing buffer would
    // end every start), and the window lies inside it.
    void stored_size_beyond_the_screen_is_clamped_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::newRow("huge") << QSize(100000, 100000);
        QTest::newRow("too wide") << QSize(100000, 500);
        QTest::newRow("too tall") << QSize(760, 100000);
    }

    void stored_size_beyond_the_screen_is_clamped()
    {
        QFETCH(QSize, stored);
        {
            std::unique_ptr<QSettings> settings(fm_settings::open());
            settings->setValue(fm_settings::WINDOW_SIZE, stored);
        }
        DirscopeApp window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect room = window.screen()->availableGeometry();
        QVERIFY(room.contains(window.frameGeometry()));
        // What fits stays as it was.
        if (stored.width() < room.width())
            QCOMPARE(window.width(), stored.width());
        if (stored.height() < room.height())
            QCOMPARE(window.height(), stored.height());
    }

    // Frames as an X11 window manager reports them: left, top, right and
    // bottom (its _NET_FRAME_EXTENTS read 1, 1, 20, 5).
    void fitted_size_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("fitted");
        const QMargins frame(1, 20, 1, 5);
        QTest::newRow("fits as it is") << QSize(900, 600) << frame << QSize(1280, 800) << QSize(900, 600);
        QTest::newRow("framed, just fits") << QSize(1278, 775) << frame << QSize(1280, 800) << QSize(1278, 775);
        QTest::newRow("larger than the screen") << QSize(3000, 2000) << frame << QSize(1280, 800) << QSize(1278, 775);
        QTest::newRow("too tall only") << QSize(1000, 2000) << frame << QSize(1280, 800) << QSize(1000, 775);
        QTest::newRow("maximised size, framed again")
            << QSize(1920, 1061) << frame << QSize(1920, 1080) << QSize(1918, 1055);
        QTest::newRow("frame not known yet") << QSize(3000, 2000) << QMargins() << QSize(1280, 800) << QSize(1280, 800);
        QTest::newRow("room not known") << QSize(3000, 2000) << frame << QSize() << QSize(3000, 2000);
    }

    void fitted_size()
    {
        QFETCH(QSize, wanted);
        QFETCH(QMargins, frame);
        QFETCH(QSize, room);
        QFETCH(QSize, fitted);
        QCOMPARE(window_fit::fitted_size(wanted, frame, room), fitted);
    }

    void fitted_position_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("frame_size");
        QTest::addColumn<QPoint>("fitted");
        // A screen of 1280 x 800 with a panel of 30 pixels at its top.
        QTest::newRow("inside stays") << QPoint(100, 100) << QSize(900, 625) << QPoint(100, 100);
        QTest::newRow("off the bottom right") << QPoint(600, 400) << QSize(900, 625) << QPoint(380, 175);
        QTest::newRow("under the panel") << QPoint(-5, 0) << QSize(900, 625) << QPoint(0, 30);
        QTest::newRow("as large as the room") << QPoint(1, 20) << QSize(1280, 770) << QPoint(0, 30);
        QTest::newRow("larger than the room") << QPoint(50, 50) << QSize(1300, 900) << QPoint(0, 30);
    }

    void fitted_position()
    {
        QFETCH(QPoint, position);
        QFETCH(QSize, frame_size);
        QFETCH(QPoint, fitted);
        QCOMPARE(window_fit::fitted_position(position, frame_size, QRect(0, 30, 1280, 770)), fitted);
    }

    // The size stored at close is the window's own, never more than fits the
    // screen's room for windows with the window's frame, so a window the
    // screen could not hold does not come back.
    void close_stores_no_more_than_fits()
    {
        DirscopeApp window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize room = window.screen()->availableGeometry().size();
        window.resize(room + QSize(50, 50));
        const QMargins frame = window.windowHandle()->frameMargins();
        QVERIFY(window.close());

        std::unique_ptr<QSettings> settings(fm_settings::open());
        QCOMPARE(settings->value(fm_settings::WINDOW_SIZE).toSize(), room.shrunkBy(frame));
    }

    void the_shared_model_runs_until_the_window_closes()
    {
        const QString cache = data_dir() + QStringLiteral("/folder_sizes.json");
        QFile::remove(cache);
        DirscopeApp window;
        ThumbnailFileSystemModel* model = window.model;
        QVERIFY(model);
        QCOMPARE(model->filter(), QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Hidden);
        QVERIFY(model->worker->isRunning());
        QVERIFY(model->size_worker->isRunning());

        // A folder shown in a size column is measured, and the close
        // handler stops both workers and keeps what they found.
        const QString folder = data_dir();
        QCOMPARE(model->data(model->index(folder, 1), Qt::DisplayRole), QVariant(QStringLiteral("...")));
        QTRY_VERIFY(model->folder_size_cache.contains(folder));
        QVERIFY(window.close());
        QVERIFY(model->worker->isFinished());
        QVERIFY(model->size_worker->isFinished());
        QFile file(cache);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("{\"" + folder.toUtf8() + "\": ["));
    }

    void view_prefs_stored_as_text_are_read_as_json()
    {
        {
            std::unique_ptr<QSettings> settings(fm_settings::open());
            settings->setValue(fm_settings::VIEW_PREFS,
                               QStringLiteral(R"({"default": "list", "paths": {"/tmp": "tile"}})"));
        }
        DirscopeApp window;
        QCOMPARE(window.view_prefs->default_mode, QStringLiteral("list"));
        QCOMPARE(window.view_prefs->mode_for(QStringLiteral("/tmp")), QStringLiteral("tile"));
        QCOMPARE(window.view_prefs->mode_for(QStringLiteral("/elsewhere")), QStringLiteral("list"));
    }

    void damaged_view_prefs_fall_back_to_the_defaults()
    {
        {
            std::unique_ptr<QSettings> settings(fm_settings::open());
            settings->setValue(fm_settings::VIEW_PREFS, QStringLiteral("{not json"));
        }
        DirscopeApp window;
        QCOMPARE(window.view_prefs->default_mode, QStringLiteral("tree"));
    }
};

DIRSCOPE_TEST_MAIN(TestDirscopeApp)
#include "tst_dirscope_app.moc"
