/*
 * Drives WPDFileSystemModel in two ways: by handing answers straight to on_results() and
 * on_wpd_thumbnail_loaded(), or by letting setPath() run a listing against a fake PowerShell. The
 * resulting rows are flattened to text by rows() and compared whole, while icons are checked by
 * the colour of a pixel. current_path has to be set before a direct on_results() call, since it
 * decides how an empty answer is shown and which paths the thumbnails belong to. The thumbnail
 * files on disk outlive a single model, so tests that need a fresh one remove it first.
 */
#include "devices/folder_size_worker.h"
#include "devices/wpd_file_system_model.h"

#include "decimal_comma_locale.h"
#include "fake_powershell.h"
#include "hang_guard.h"
#include "log_capture.h"
#include "one_bit_png.h"
#include "test_env.h"
#include "wait_until.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPixmap>

#include <cstdio>

#include <sys/stat.h>

namespace {

// Text that is not a JSON array gives an empty list without complaint, so a slip in a test's JSON
// looks like an empty folder.
QVariantList items_from(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).toVariant().toList();
}

// A missing cell and a cell without data for the role both become an empty string, so the row text
// can't tell them apart.
QString role_text(const QStandardItem* item, int role)
{
    if (!item)
        return QString();
    const QVariant value = item->data(role);
    return value.isValid() ? value.toString() : QString();
}

// Each row as "name|folder flag|full name|size text|size|type|date text|date".
QStringList rows(const WPDFileSystemModel& model)
{
    QStringList result;
    // Column 0 must hold an item in every row; the other cells may be missing and then give empty
    // fields. Eight fields are joined by seven bars, so a row with nothing but a name reads
    // "Loading...|||||||".
    for (int row = 0; row < model.rowCount(); ++row) {
        const QStandardItem* name = model.item(row, 0);
        const QStandardItem* size = model.item(row, 1);
        const QStandardItem* type = model.item(row, 2);
        const QStandardItem* date = model.item(row, 3);
        result.append(QStringList{name->text(), role_text(name, Qt::UserRole),
                                  role_text(name, WPDFileSystemModel::FULL_NAME_ROLE), size ? size->text() : QString(),
                                  role_text(size, Qt::UserRole), type ? type->text() : QString(),
                                  date ? date->text() : QString(), role_text(date, Qt::UserRole)}
                          .join(QLatin1Char('|')));
    }
    return result;
}

// Encodes a plain one-colour picture in memory, so that a test can recognise it later by any one
// pixel.
QByteArray png(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The row that leads to the parent folder. It comes first in listings below the device level, so
// the first real entry is then at row 1.
const QString UP = QStringLiteral("..|true||||||");

} // namespace

class TestWpdFileSystemModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_for_an_answer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QStringList>("expected");
        // The same empty answer means two things. At the device itself it is taken for a locked
        // phone and gives a hint without a ".." row; one level deeper it is simply an empty
        // folder.
        QTest::newRow("empty device") << QStringLiteral("wpd://Phone") << QByteArray("[]")
                                      << QStringList{QStringLiteral(
                                             "Unable to list files. Device may be locked or need permissions.|||||||")};
        QTest::newRow("empty folder") << QStringLiteral("wpd://Phone/Internal storage") << QByteArray("[]")
                                      << QStringList{UP};
        // The full name is what follows the last backslash of the path, here SID-{10001}. The size
        // 0 is kept as data but shown as blank text.
        QTest::newRow("device level")
            << QStringLiteral("wpd://Phone")
            << QByteArray(R"([{"Name":"Internal storage","Path":"::{20D04FE0}\\SID-{10001}","IsFolder":true,"Size":0,"Type":"Storage","Date":""}])")
            << QStringList{QStringLiteral("Internal storage|true|SID-{10001}||0|Storage||")};
        // The full name is the last part of the path, cut at a backslash, a slash or a drive's
        // colon: "D:note.txt" gives note.txt. A path that is just a braced id, or no path at all,
        // falls back to the name, and a null name with an empty path to "Unknown". A missing
        // IsFolder counts as false and a missing Size as 0.
        QTest::newRow("full names")
            << QStringLiteral("wpd://Phone/DCIM")
            << QByteArray(R"([{"Name":"Photo","Path":"{ABC}"},
                              {"Name":"IMG_1","Path":"C:\\Users\\me\\DCIM\\IMG_1.JPG","IsFolder":false},
                              {"Name":"fwd","Path":"a/b/fwd.txt"},
                              {"Name":"n","Path":"D:note.txt"},
                              {"Name":"bare","Path":"bare.txt"},
                              {"Name":"no path"},
                              {"Name":null,"Path":""}])")
            << QStringList{UP,
                           QStringLiteral("Photo|false|Photo||0|||"),
                           QStringLiteral("IMG_1|false|IMG_1.JPG||0|||"),
                           QStringLiteral("fwd|false|fwd.txt||0|||"),
                           QStringLiteral("n|false|note.txt||0|||"),
                           QStringLiteral("bare|false|bare.txt||0|||"),
                           QStringLiteral("no path|false|no path||0|||"),
                           QStringLiteral("Unknown|false|Unknown||0|||")};
        // Sizes are shown in KB of 1024 bytes with one decimal, however large: 1536 gives 1.5, 100
        // gives 0.098 and so 0.1, and 5242880 gives 5120.0 rather than 5 MB. The exact byte count
        // stays in the user role.
        QTest::newRow("sizes, types and dates")
            << QStringLiteral("wpd://Phone/DCIM")
            << QByteArray(R"([{"Name":"a","Size":1536,"Type":"Text Document","Date":"2024-02-03 04:05:06"},
                              {"Name":"b","Size":100},{"Name":"c","Size":5242880},{"Name":"d","Size":0}])")
            << QStringList{UP,
                           QStringLiteral("a|false|a|1.5 KB|1536|Text Document|2024-02-03 04:05:06|2024-02-03 04:05:06"),
                           QStringLiteral("b|false|b|0.1 KB|100|||"),
                           QStringLiteral("c|false|c|5120.0 KB|5242880|||"),
                           QStringLiteral("d|false|d||0|||")};
    }

    void rows_for_an_answer()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, items);
        QFETCH(QStringList, expected);
        // With nothing on PATH no PowerShell can be found, so the rows come from the answer handed
        // over below and from nowhere else.
        EmptyPath no_devices;
        WPDFileSystemModel model;
        model.current_path = path;
        model.on_results(items_from(items));
        QCOMPARE(rows(model), expected);
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Date Modified"));
    }

    void sizes_have_a_point_whatever_the_locale()
    {
        // The C library's number formatting follows the process locale, so a size written with it
        // would come out as "1,5 KB" here. Where no such locale exists the test would prove
        // nothing, hence the skip.
        DecimalCommaLocale comma;
        if (!comma.active())
            QSKIP("no decimal-comma locale can be made here");
        char written[16];
        std::snprintf(written, sizeof written, "%.1f", 1.5);
        QCOMPARE(QByteArray(written), QByteArray("1,5")); // the locale is in force
        EmptyPath no_devices;
        WPDFileSystemModel model;
        model.current_path = QStringLiteral("wpd://Phone/DCIM");
        model.on_results(items_from(R"([{"Name":"a","Size":1536},{"Name":"b","Size":5242880}])"));
        QCOMPARE(rows(model), (QStringList{UP, QStringLiteral("a|false|a|1.5 KB|1536|||"),
                                           QStringLiteral("b|false|b|5120.0 KB|5242880|||")}));
        // Written as the folder-size column writes its sizes.
        QCOMPARE(model.item(1, 1)->text(), FolderSizeWorker::format_size(1536));
    }

    void rows_are_never_edited_in_place_and_the_info_row_is_not_selectable()
    {
        EmptyPath no_devices;
        WPDFileSystemModel model;
        model.current_path = QStringLiteral("wpd://Phone/DCIM");
        model.on_results(items_from(R"([{"Name":"a.txt","Size":5,"Type":"Text","Date":""}])"));
        // Two rows of four columns, the ".." row included. Cells without an item are passed over.
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < model.columnCount(); ++column) {
                if (const QStandardItem* item = model.item(row, column)) {
                    QVERIFY(!(item->flags() & Qt::ItemIsEditable));
                    QVERIFY(item->flags() & Qt::ItemIsSelectable);
                }
            }
        }
        model.current_path = QStringLiteral("wpd://Phone");
        // An empty answer at the device level leaves the hint as the one row. It stays enabled
        // although it can't be selected.
        model.on_results({});
        QVERIFY(!(model.item(0)->flags() & Qt::ItemIsSelectable));
        QVERIFY(model.item(0)->flags() & Qt::ItemIsEnabled);
        QCOMPARE(model.item(0)->toolTip(),
                 QStringLiteral("Please unlock your phone and grant file access permission if prompted on the phone's screen."));
    }

    void images_without_a_cached_thumbnail_ask_for_one()
    {
        EmptyPath no_devices;
        WPDFileSystemModel model;
        model.current_path = QStringLiteral("wpd://Phone/DCIM");
        // A thumbnail from an earlier run, for a file and for a folder.
        for (const char* cached : {"wpd://Phone/DCIM/cached.jpg", "wpd://Phone/DCIM/Album"}) {
            // The files have to exist before on_results(), which looks for them while it builds
            // the rows. Each is closed at the end of its turn of the loop, so its bytes are on
            // disk by then.
            QFile file(model.cache_file_for(QString::fromLatin1(cached)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png(4, 4, Qt::red));
        }
        LogCapture log;
        // The first three entries are images for different reasons: the extension in the path, the
        // type text, and a HEIC name and type. The others must not be asked for: ".png" is a bare
        // suffix with no name before it, notes.txt is text, Pictures is a folder despite its name,
        // and the last two are already cached.
        model.on_results(items_from(R"([{"Name":"IMG_1","Path":"X\\IMG_1.JPG","Type":"File"},
                                        {"Name":"scan","Type":"Photo"},
                                        {"Name":"clip.heic","Type":"HEIC File"},
                                        {"Name":".png","Type":"File"},
                                        {"Name":"notes.txt","Type":"Text Document"},
                                        {"Name":"Pictures","IsFolder":true,"Type":"File folder"},
                                        {"Name":"cached.jpg","Type":"JPEG"},
                                        {"Name":"Album","IsFolder":true}])"));
        // The worker's log lines are cut down to the paths they name, which checks the order of
        // the requests too. The first path ends in IMG_1.JPG, the full name, and not in the shown
        // name IMG_1.
        QStringList queued = log.lines().filter(QStringLiteral("WPDThumbnailWorker: Queued "));
        for (QString& line : queued)
            line.remove(QStringLiteral("DEBUG: WPDThumbnailWorker: Queued "));
        QCOMPARE(queued, (QStringList{QStringLiteral("wpd://Phone/DCIM/IMG_1.JPG"), QStringLiteral("wpd://Phone/DCIM/scan"),
                                      QStringLiteral("wpd://Phone/DCIM/clip.heic")}));
        // The cached pictures are the rows' icons, folders' too.
        QCOMPARE(model.item(7)->text(), QStringLiteral("cached.jpg"));
        // Counting from the ".." row at 0, cached.jpg is the seventh entry and Album the eighth.
        QCOMPARE(model.item(7)->icon().pixmap(4, 4).toImage().pixelColor(1, 1), QColor(Qt::red));
        QCOMPARE(model.item(8)->icon().pixmap(4, 4).toImage().pixelColor(1, 1), QColor(Qt::red));
    }

    // A named pipe in a thumbnail's place would block the listing, and a new
    // thumbnail would replace it: it is passed over and kept.
    void a_cached_thumbnail_that_is_no_regular_file_is_passed_over()
    {
        EmptyPath no_devices;
        WPDFileSystemModel model;
        model.current_path = QStringLiteral("wpd://Phone/DCIM");
        const QString cache_file = model.cache_file_for(QStringLiteral("wpd://Phone/DCIM/pipe.jpg"));
        // mkfifo() returns 0 on success. Mode 0600 lets the owner read and write, so permissions
        // can't be the reason why the pipe is passed over.
        QCOMPARE(::mkfifo(QFile::encodeName(cache_file).constData(), 0600), 0);
        LogCapture log;
        {
            // Opening a pipe blocks while nobody holds its other end. Both the lookup during the
            // listing and the saving of the new thumbnail could do that, so both run under the
            // guard.
            HangGuard guard("listing beside a named pipe");
            model.on_results(items_from(R"([{"Name":"pipe.jpg","Type":"JPEG"}])"));
            QImage red(4, 4, QImage::Format_RGB32);
            red.fill(Qt::red);
            model.on_wpd_thumbnail_loaded(QStringLiteral("wpd://Phone/DCIM/pipe.jpg"), red);
        }
        QVERIFY(log.contains(QStringLiteral("WARNING: Not a regular file, skipping: ") + cache_file));
        // The row still gets its picture from memory, though nothing was saved to disk.
        QCOMPARE(model.item(1)->icon().pixmap(4, 4).toImage().pixelColor(1, 1), QColor(Qt::red));
        // Something exists at the path but is no regular file: the pipe was not replaced. It is
        // then removed, so that it can't disturb a later test using the same folder.
        QVERIFY(QFileInfo(cache_file).exists() && !QFileInfo(cache_file).isFile());
        QVERIFY(QFile::remove(cache_file));
    }

    void cache_files_are_named_by_the_digest_of_the_path()
    {
        EmptyPath no_devices;
        WPDFileSystemModel model;
        QVERIFY(QFileInfo(model.cache_dir).isDir());
        QVERIFY(model.cache_dir.endsWith(QStringLiteral("/QuillbarrowLLC/Dirscope/wpd_thumbnails")));
        QCOMPARE(model.cache_file_for(QStringLiteral("wpd://Ph\u00f6ne/Ordner/bild.jpg")),
                 model.cache_dir + QStringLiteral("/b37d1b4b8581544c66b23bb3f73f6121.png"));
    }

    void a_thumbnail_lands_only_on_its_own_row()
    {
        EmptyPath no_devices;
        WPDFileSystemModel model;
        model.current_path = QStringLiteral("wpd://Phone/DCIM");
        model.on_results(items_from(R"([{"Name":"IMG_1.JPG","Type":"File"},{"Name":"other.JPG","Type":"File"}])"));
        LogCapture log;

        // The same name in a folder no longer shown: cached, no row changes.
        const qint64 before = model.item(1)->icon().cacheKey();
        // The icon's cache key changes when another icon is set, so an equal key shows that the
        // row was left alone. Matching by file name alone would fail here, as both folders hold an
        // IMG_1.JPG.
        model.on_wpd_thumbnail_loaded(QStringLiteral("wpd://Phone/Camera/IMG_1.JPG"), QImage(QSize(8, 4), QImage::Format_RGB32));
        QCOMPARE(model.item(1)->icon().cacheKey(), before);
        QVERIFY(QFile::exists(model.cache_file_for(QStringLiteral("wpd://Phone/Camera/IMG_1.JPG"))));
        QVERIFY(model.thumbnail_cache.contains(QStringLiteral("wpd://Phone/Camera/IMG_1.JPG")));

        QImage blue(16, 8, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        // This time the folder matches as well, so row 1 takes the picture. The file keeps the 16
        // by 8 pixels it was given.
        model.on_wpd_thumbnail_loaded(QStringLiteral("wpd://Phone/DCIM/IMG_1.JPG"), blue);
        QCOMPARE(model.item(1)->icon().pixmap(16, 8).toImage().pixelColor(2, 2), QColor(Qt::blue));
        QCOMPARE(QImage(model.cache_file_for(QStringLiteral("wpd://Phone/DCIM/IMG_1.JPG"))).size(), QSize(16, 8));
        QVERIFY(log.contains(QStringLiteral("DEBUG: Setting icon for item with full name IMG_1.JPG")));

        // A null image stands for a picture that could not be made. It is logged and leaves no
        // entry in the cache, so it can't pass for a real thumbnail later.
        model.on_wpd_thumbnail_loaded(QStringLiteral("wpd://Phone/DCIM/other.JPG"), QImage());
        QVERIFY(log.contains(QStringLiteral("WARNING: WPD Pixmap is null for wpd://Phone/DCIM/other.JPG")));
        QVERIFY(!model.thumbnail_cache.contains(QStringLiteral("wpd://Phone/DCIM/other.JPG")));

        // Listed again, the row shows the cached picture at once.
        model.on_results(items_from(R"([{"Name":"IMG_1.JPG","Type":"File"}])"));
        QCOMPARE(model.item(1)->icon().pixmap(16, 8).toImage().pixelColor(2, 2), QColor(Qt::blue));
    }

    void listings_replace_the_loading_row()
    {
        FakePowershell powershell;
        // The last argument is the number of the call that gets the answer: the first listing
        // succeeds and the second fails.
        powershell.answer(QStringLiteral("listing"), R"([{"Name":"a.txt","Size":2048}])", 1);
        powershell.answer(QStringLiteral("listing"), "ERROR: Path part not found: 'Gone' in 'This PC'", 2);
        LogCapture log;
        WPDFileSystemModel model;
        model.setPath(QStringLiteral("wpd://Phone/Docs"));
        // Checked before the event loop runs again, so the worker's answer can't have been
        // delivered yet, however fast it was.
        QCOMPARE(rows(model), QStringList{QStringLiteral("Loading...|||||||")});
        // The loading row is alone, so a count of two means that ".." and a.txt have replaced it.
        QVERIFY(wait_until([&] { return model.rowCount() == 2; }));
        QCOMPARE(rows(model), (QStringList{UP, QStringLiteral("a.txt|false|a.txt|2.0 KB|2048|||")}));
        QVERIFY(powershell.script(QStringLiteral("listing"), 1).contains(QStringLiteral("$path = \"Phone\\Docs\"")));

        // The same path is listed again.
        model.setPath(QStringLiteral("wpd://Phone/Docs"));
        // An error is a single row like the loading row before it, so the wait has to look at the
        // text and not at the count. The error also takes the place of the ".." row.
        QVERIFY(wait_until([&] { return model.item(0)->text().startsWith(QStringLiteral("Error: ")); }));
        QCOMPARE(rows(model), QStringList{QStringLiteral("Error: ERROR: Path part not found: 'Gone' in 'This PC'|||||||")});
        QVERIFY(log.contains(QStringLiteral(
            "ERROR: WPDFileSystemModel: on_error received for path 'wpd://Phone/Docs': ERROR: Path part not found")));
        QCOMPARE(powershell.calls(QStringLiteral("listing")), 2);
    }

    void a_new_folder_stops_the_listing_of_the_old_one()
    {
        FakePowershell powershell;
        // Holds up the first listing only; the second can answer at once.
        powershell.delay(QStringLiteral("listing"), 30, 1);
        powershell.answer(QStringLiteral("listing"), R"([{"Name":"first"}])", 1);
        powershell.answer(QStringLiteral("listing"), R"([{"Name":"second"}])", 2);
        WPDFileSystemModel model;
        model.setPath(QStringLiteral("wpd://Phone/A"));
        // The old script must really be running before the folder changes, or there would be
        // nothing to stop and the test would pass for the wrong reason.
        QVERIFY(wait_until([&] { return powershell.delay_pid(QStringLiteral("listing"), 1) > 0; }));
        QElapsedTimer clock;
        clock.start();
        model.setPath(QStringLiteral("wpd://Phone/B"));
        // Changing the folder ends the old script instead of sitting out its delay.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(wait_until([&] { return model.rowCount() == 2; }));
        // Gives an answer of the first listing time to turn up, if one were still to come, before
        // the rows are compared.
        QTest::qWait(200);
        QCOMPARE(rows(model), (QStringList{UP, QStringLiteral("second|false|second||0|||")}));
        QCOMPARE(model.current_path, QStringLiteral("wpd://Phone/B"));
    }

    void a_late_answer_of_a_replaced_listing_is_dropped()
    {
        FakePowershell powershell;
        powershell.answer(QStringLiteral("listing"), R"([{"Name":"old"}])", 1);
        // Keeps the second listing busy past the 100 ms wait below, so that the loading row can be
        // seen to stay.
        powershell.delay(QStringLiteral("listing"), 1, 2);
        powershell.answer(QStringLiteral("listing"), R"([{"Name":"new"}])", 2);
        WPDFileSystemModel model;
        model.setPath(QStringLiteral("wpd://Phone/A"));
        // The first answer is on its way but not yet delivered.
        QVERIFY(model.worker->wait(10000));
        // wait() blocks this thread without running its event loop, so the first result is still
        // queued when the listing is replaced. The qWait() below delivers it, and the row must
        // stay at "Loading..." and not turn into "old".
        model.setPath(QStringLiteral("wpd://Phone/B"));
        QTest::qWait(100);
        QCOMPARE(rows(model), QStringList{QStringLiteral("Loading...|||||||")});
        QVERIFY(wait_until([&] { return model.rowCount() == 2; }));
        QCOMPARE(model.item(1)->text(), QStringLiteral("new"));
    }

    void thumbnails_come_from_the_device_and_keep_their_proportions_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::newRow("colour png") << png(400, 200, Qt::green);
        // The same green picture in a format with one bit per pixel, whose palette holds just
        // green and black. Both rows have to end in the same thumbnail.
        QImage green(400, 200, QImage::Format_RGB32);
        green.fill(Qt::green);
        QTest::newRow("1-bit palette png") << one_bit_png(green, qRgb(0, 255, 0), qRgb(0, 0, 0));
    }

    void thumbnails_come_from_the_device_and_keep_their_proportions()
    {
        QFETCH(QByteArray, picture);
        FakePowershell powershell;
        powershell.answer(QStringLiteral("listing"), R"([{"Name":"IMG_1.png","Path":"X\\IMG_1.png","Type":"PNG File"}])");
        // The fake script leaves this picture as the copied file. The RESULT: line then names it,
        // with @DEST@ standing for the temporary folder, which is not known until the script runs.
        powershell.copied_file(QStringLiteral("thumbnail"), QStringLiteral("IMG_1.png"), picture);
        powershell.answer(QStringLiteral("thumbnail"), "RESULT:@DEST@/IMG_1.png\n");
        WPDFileSystemModel model;
        const QString cache_file = model.cache_file_for(QStringLiteral("wpd://Phone/DCIM/IMG_1.png"));
        // The cache name depends on the path alone, so both data rows share one file. Left in
        // place, it would be found at once and no thumbnail would be asked for.
        QFile::remove(cache_file); // made by an earlier row
        model.setPath(QStringLiteral("wpd://Phone/DCIM"));
        QVERIFY(wait_until([&] { return QFile::exists(cache_file) && model.rowCount() == 2; }));
        QTest::qWait(20);
        const QImage cached(cache_file);
        // The longer side is brought to 128 and the other follows: 400 by 200 times 0.32 is 128 by
        // 64.
        QCOMPARE(cached.size(), QSize(128, 64));
        // Looks at all pixels, edges included, so that a border or a wrong palette entry left by
        // the scaling is found.
        for (int y = 0; y < cached.height(); ++y) {
            for (int x = 0; x < cached.width(); ++x)
                QCOMPARE(cached.pixelColor(x, y), QColor(Qt::green));
        }
        QCOMPARE(model.item(1)->icon().pixmap(128, 64).toImage().pixelColor(10, 10), QColor(Qt::green));

        const QString script = powershell.script(QStringLiteral("thumbnail"), 1);
        QVERIFY(script.contains(QStringLiteral("$path = \"Phone\\DCIM\"")));
        QVERIFY(script.contains(QStringLiteral("ParseName(\"IMG_1.png\")")));
        // The private copy is gone again.
        const qsizetype open = script.indexOf(QStringLiteral("NameSpace(\"/")) + 11;
        // The index stands on the path's leading slash, 11 characters into the match, so the text
        // up to the closing quote is the whole temporary path. The slash in the search text picks
        // the call that is given a local folder.
        const QString temp = script.mid(open, script.indexOf(QLatin1Char('"'), open) - open);
        QVERIFY(temp.contains(QStringLiteral("/wpd-thumb-")));
        QVERIFY(wait_until([&] { return !QFileInfo::exists(temp); }));
        // Asked once only, whatever comes later.
        model.setPath(QStringLiteral("wpd://Phone/DCIM"));
        // setPath() puts up the single loading row at once, so two rows together with a second
        // call mean that the new listing has arrived and not that the old rows are still there.
        QVERIFY(wait_until([&] { return powershell.calls(QStringLiteral("listing")) == 2 && model.rowCount() == 2; }));
        // Time for a needless second request to start, so that the count below would show it.
        QTest::qWait(200);
        QCOMPARE(powershell.calls(QStringLiteral("thumbnail")), 1);
    }

    void shutdown_stops_what_runs()
    {
        EmptyPath no_devices;
        {
            // This model never listed anything, so it has no listing worker, and shutdown() has to
            // cope with that. The thumbnail worker is there from the start.
            WPDFileSystemModel model;
            LogCapture log;
            model.shutdown();
            QVERIFY(!model.thumbnail_worker->isRunning());
            QVERIFY(!model.worker);
            QVERIFY(log.contains(QStringLiteral("DEBUG: Shutting down WPDFileSystemModel workers.")));
        }
        FakePowershell powershell;
        powershell.delay(QStringLiteral("listing"), 30);
        WPDFileSystemModel model;
        model.setPath(QStringLiteral("wpd://Phone"));
        // As long as no script runs, shutdown() has nothing to interrupt and the time limit below
        // would mean little.
        QVERIFY(wait_until([&] { return powershell.delay_pid(QStringLiteral("listing"), 1) > 0; }));
        QElapsedTimer clock;
        clock.start();
        model.shutdown();
        QVERIFY(clock.elapsed() < 5000);
        // Unlike in the first case the worker object still exists here; it has merely ended.
        QVERIFY(!model.worker->isRunning());
        QTest::qWait(100);
        // A listing that was stopped adds neither rows nor an error, even after the event loop has
        // run.
        QCOMPARE(rows(model), QStringList{QStringLiteral("Loading...|||||||")});
    }
};

DIRSCOPE_TEST_MAIN(TestWpdFileSystemModel)
#include "tst_wpd_file_system_model.moc"
