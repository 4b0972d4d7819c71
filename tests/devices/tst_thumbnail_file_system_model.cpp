/*
 * Checks the model that adds measured folder sizes and thumbnails to QFileSystemModel. Asking
 * data() for a cell is what starts the work: the model answers at once with what it has, a worker
 * thread finds the real value, and the model keeps it and announces the cell through dataChanged.
 * Tests therefore ask first, then wait for the signals, counting those that name roles. Sizes are
 * read from a JSON file when a model is constructed and written by shutdown(), so a test places
 * the file before making the model and reads it after shutting down.
 */
#include "common/app_identity.h"
#include "devices/thumbnail_file_system_model.h"
#include "log_capture.h"
#include "platform/service.h"
#include "platform/user_folders.h"
#include "temp_tree.h"
#include "test_env.h"
#include "write_end_failure.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

namespace {

QByteArray png(int width, int height)
{
    // This format has no transparency, so every pixel of the picture is opaque and can be told
    // from the clear margin of an icon.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

QString cache_file()
{
    return platform::user_data_dir(QString::fromUtf8(dirscope::APP_AUTHOR), QString::fromUtf8(dirscope::APP_NAME))
        + QStringLiteral("/folder_sizes.json");
}

void write_cache(const QByteArray& text)
{
    // Opening a file for writing does not create the folders above it.
    QDir().mkpath(QFileInfo(cache_file()).absolutePath());
    QFile file(cache_file());
    // Without its file a test would examine a model with an empty cache and could pass for the
    // wrong reason, so the program ends here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the cache file");
    file.write(text);
}

QByteArray read_cache()
{
    QFile file(cache_file());
    // The text returned for an unreadable file is no JSON, so it matches no expected cache and
    // cannot be mistaken for an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A model showing `root`, loaded, with its root path and filter set the way
// the main window sets them.
bool show_folder(ThumbnailFileSystemModel& model, const QString& root)
{
    // Connected before the root is set, as that is what starts the loading.
    QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
    model.setFilter(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Hidden);
    model.setRootPath(root);
    // At most 50 rounds of 100 ms, about 5 seconds. The same signal announces other folders too,
    // so the path is compared, and each round looks through all signals received so far; whether a
    // single wait succeeded does not matter.
    for (int i = 0; i < 50; ++i) {
        for (const QList<QVariant>& args : std::as_const(loaded))
            if (args.at(0).toString() == root)
                return true;
        loaded.wait(100);
    }
    return false;
}

QList<int> roles_of(const QList<QVariant>& data_changed)
{
    // The arguments of dataChanged are the top left cell, the bottom right cell and the roles.
    return data_changed.at(2).value<QList<int>>();
}

// The changes this model adds to the base model's: the base model announces
// its own refreshes of whole rows without naming roles.
QList<QList<QVariant>> own_changes(const QSignalSpy& spy)
{
    QList<QList<QVariant>> own;
    for (const QList<QVariant>& args : spy)
        if (!roles_of(args).isEmpty())
            own.append(args);
    return own;
}

// The change of the cell of `path` in `column`, or an empty list. Rows move
// while the base model sorts what it gathers, so cells are found by path.
QList<QVariant> change_of(const QSignalSpy& spy, const QString& path, int column)
{
    for (const QList<QVariant>& args : own_changes(spy)) {
        const QModelIndex cell = args.at(0).value<QModelIndex>();
        // An invalid index has no model; the cast then gives null and the change is passed over.
        const auto* model = qobject_cast<const QFileSystemModel*>(cell.model());
        if (model && model->filePath(cell) == path && cell.column() == column)
            return args;
    }
    // Callers have to check for the empty list before they take an argument out of it.
    return {};
}

// Gives one fixed data folder whatever author and program name are asked for, so a test can make
// saving fail without touching the usual folder.
class DataFolderAt final : public platform::UserFolders {
public:
    explicit DataFolderAt(QString folder)
        : m_folder(std::move(folder))
    {
    }
    QString user_data_dir(const QString&, const QString&) const override { return m_folder; }
    QString home_dir() const override { return QDir::homePath(); }
    std::optional<QString> home_of(const QString& name) const override { return native().home_of(name); }

private:
    QString m_folder;
};

} // namespace

class TestThumbnailFileSystemModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // QTest calls this before each test function and each of its data rows. A cache left by an
        // earlier one would be read by the next model and change its first answers. The path may
        // hold a file or a folder, and each of the two calls clears one kind.
        QFile::remove(cache_file());
        QDir(cache_file()).removeRecursively();
    }

    void folder_sizes_arrive_in_the_size_column()
    {
        TempTree tree({{"sub/a", QByteArray(1000, 'a')}, {"sub/deep/b", QByteArray(280, 'b')}, {"file.txt", "12345"}});
        ThumbnailFileSystemModel model;
        QVERIFY(show_folder(model, tree.root()));
        const QString sub = tree.path("sub");
        const QString file = tree.path("file.txt");
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Sorting asks the byte total, which requests nothing.
        QCOMPARE(model.data(model.index(sub, 1), Qt::UserRole), QVariant::fromValue<qint64>(0));
        // Time enough for an answer to arrive if the question above had started a measurement
        // after all.
        QTest::qWait(300);
        QCOMPARE(own_changes(changed).size(), 0);

        // The display text is the question that starts the measurement; dots are shown until the
        // total is in.
        QCOMPARE(model.data(model.index(sub, 1), Qt::DisplayRole), QVariant(QStringLiteral("...")));
        QTRY_COMPARE(own_changes(changed).size(), 1);
        const QList<QVariant> change = change_of(changed, sub, 1);
        QVERIFY(!change.isEmpty());
        // Both corners are the same, so one cell is announced and not a whole row.
        QCOMPARE(change.at(1), change.at(0));
        QCOMPARE(roles_of(change), (QList<int>{Qt::DisplayRole, Qt::UserRole}));
        // 1000 + 280 = 1280 bytes from both depths, which is 1.25 KB, a tie that rounds to the
        // even digit.
        QCOMPARE(model.data(model.index(sub, 1), Qt::DisplayRole), QVariant(QStringLiteral("1.2 KB")));
        QCOMPARE(model.data(model.index(sub, 1), Qt::UserRole), QVariant::fromValue<qint64>(1280));

        // Files keep the base model's size text and give their length; the
        // other columns are the base model's.
        const QModelIndex file_size = model.index(file, 1);
        // The qualified call bypasses the model's own data() and gives the base answer to compare
        // with.
        QCOMPARE(model.data(file_size, Qt::DisplayRole), model.QFileSystemModel::data(file_size, Qt::DisplayRole));
        QVERIFY(model.data(file_size, Qt::DisplayRole).toString() != QStringLiteral("..."));
        QCOMPARE(model.data(file_size, Qt::UserRole), QVariant::fromValue<qint64>(5));
        const QModelIndex type = model.index(sub, 2);
        QCOMPARE(model.data(type, Qt::DisplayRole), model.QFileSystemModel::data(type, Qt::DisplayRole));
        // The questions repeated above must not have started a second measurement of the same
        // folder.
        QTest::qWait(200);
        QCOMPARE(own_changes(changed).size(), 1);
    }

    void thumbnails_become_the_icons_of_image_files()
    {
        const QByteArray picture = png(40, 20);
        // The first two should get thumbnails. The others should not: an extension that is not
        // handled, a name that is nothing but .png, and a folder named like a picture.
        TempTree tree({{"photo.JPG", picture}, {"plain.png", picture}, {"raw.heic", picture},
                       {".png", picture}, {"album.png/", {}}});
        ThumbnailFileSystemModel model;
        QVERIFY(show_folder(model, tree.root()));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QString photo = tree.path("photo.JPG");

        // The base icon until the thumbnail arrives; an upper-case extension counts.
        const QIcon base = model.QFileSystemModel::data(model.index(photo), Qt::DecorationRole).value<QIcon>();
        // Icons cannot be compared directly, but copies of one icon share a cacheKey. This
        // question is also the one that requests the thumbnail.
        QCOMPARE(model.data(model.index(photo), Qt::DecorationRole).value<QIcon>().cacheKey(), base.cacheKey());
        for (const char* other : {"plain.png", "raw.heic", ".png", "album.png"})
            model.data(model.index(tree.path(QString::fromLatin1(other))), Qt::DecorationRole);
        // Other roles and columns ask for no thumbnail.
        model.data(model.index(tree.path("plain.png")), Qt::DisplayRole);
        model.data(model.index(tree.path("plain.png"), 1), Qt::DecorationRole);

        QTRY_COMPARE(own_changes(changed).size(), 2);
        // Two results are in; the wait leaves time for one of the other items to get a thumbnail
        // by mistake.
        QTest::qWait(300);
        QCOMPARE(own_changes(changed).size(), 2);
        for (const QString& image : {photo, tree.path("plain.png")}) {
            const QList<QVariant> change = change_of(changed, image, 0);
            QVERIFY(!change.isEmpty());
            QCOMPARE(roles_of(change), QList<int>{Qt::DecorationRole});
        }
        QCOMPARE(QSet<QString>(model.thumbnail_cache.keyBegin(), model.thumbnail_cache.keyEnd()),
                 (QSet<QString>{photo, tree.path("plain.png")}));
        // The 128 x 64 preview sits in the middle of a square icon, so it
        // lines up with every other icon and keeps its proportions.
        const QIcon thumbnail = model.data(model.index(photo), Qt::DecorationRole).value<QIcon>();
        QCOMPARE(thumbnail.availableSizes(), QList<QSize>{QSize(128, 128)});
        // 40 x 20 enlarged by 3.2 gives 128 x 64, which leaves (128 - 64) / 2 = 32 clear rows
        // above and below. The picture fills rows 32 to 95, so the rows on both sides of each edge
        // are checked.
        const QImage shown = thumbnail.pixmap(QSize(128, 128)).toImage();
        for (const int y : {0, 31, 96, 127})
            QCOMPARE(qAlpha(shown.pixel(64, y)), 0);
        for (const int y : {32, 64, 95})
            QCOMPARE(shown.pixelColor(64, y), QColor(Qt::green));
        QVERIFY(model.folder_size_cache.isEmpty());
    }

    void late_results_for_vanished_items_are_kept()
    {
        ThumbnailFileSystemModel model;
        LogCapture log;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The path has no row in the model, as when a file is deleted while its thumbnail is being
        // made. The picture is kept although there is no cell to announce.
        model.on_thumbnail_loaded(QStringLiteral("/no/such/picture.png"), image);
        model.on_thumbnail_loaded(QStringLiteral("/no/such/empty.png"), QImage());
        model.on_folder_size_loaded(QStringLiteral("/no/such/folder"), 7, QStringLiteral("7.0 B"));
        // Warnings come in the order of the calls. The folder size, though its path is just as
        // unknown, is stored without one.
        QCOMPARE(log.lines().filter(QStringLiteral("WARNING")), (QStringList{
            QStringLiteral("WARNING: Invalid index for path /no/such/picture.png in on_thumbnail_loaded"),
            QStringLiteral("WARNING: Pixmap is null for /no/such/empty.png")}));
        QVERIFY(model.thumbnail_cache.contains(QStringLiteral("/no/such/picture.png")));
        QVERIFY(!model.thumbnail_cache.contains(QStringLiteral("/no/such/empty.png")));
        QCOMPARE(model.folder_size_cache.size(), 1);
    }

    void the_cache_keeps_its_order_and_exact_form()
    {
        TempTree tree({{"b\u00e9\U0001F4BE/x", QByteArray(1536, 'x')}, {"new/y", QByteArray(3, 'y')}});
        // The name holds a character beyond ASCII and one that takes two UTF-16 units, so it is
        // written with three escapes.
        const QString known = tree.path("b\u00e9\U0001F4BE");
        // Members in a file order that is not name order, a stale folder
        // among them, escapes that must read back as the same path.
        write_cache("{\"/zz/gone\": [5, \"5.0 B\"], " + compact_json_name(known) + ": [99, \"stored\"],\n"
                    "  \"/aa/gone\" : [0, \"0.0 B\"]}");
        ThumbnailFileSystemModel model;
        // The constructor has read the file already, before any folder is shown.
        QCOMPARE(model.folder_size_cache.size(), 3);
        QVERIFY(show_folder(model, tree.root()));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        const QModelIndex stored = model.index(known, 1);
        // A stored size is shown at once in place of the dots, and asking for it still sends the
        // folder to be measured.
        QCOMPARE(model.data(stored, Qt::DisplayRole), QVariant(QStringLiteral("stored")));
        QCOMPARE(model.data(stored, Qt::UserRole), QVariant::fromValue<qint64>(99));
        // Measured again once in this run: the fresh total replaces it.
        QTRY_COMPARE(model.data(stored, Qt::DisplayRole), QVariant(QStringLiteral("1.5 KB")));
        model.data(model.index(tree.path("new"), 1), Qt::DisplayRole);
        // One change for the folder measured again and one for the new folder; both must be in
        // before the cache is written.
        QTRY_COMPARE(own_changes(changed).size(), 2);

        // Ends both threads and writes the cache, so the file may be read only after this.
        model.shutdown();
        QVERIFY(model.worker->isFinished());
        QVERIFY(model.size_worker->isFinished());
        // The new total stands in the old place, folders that no longer exist stay, and the new
        // folder comes last. Its path is put in unescaped here, which holds while the temporary
        // folder has a plain ASCII name.
        QCOMPARE(read_cache(),
                 "{\"/zz/gone\": [5, \"5.0 B\"], " + compact_json_name(known) + ": [1536, \"1.5 KB\"], "
                 "\"/aa/gone\": [0, \"0.0 B\"], \"" + tree.path("new").toUtf8() + "\": [3, \"3.0 B\"]}");
    }

    void damaged_caches_are_ignored_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QStringList>("kept");
        // A file that cannot be read as an object of UTF-8 JSON is dropped whole with one warning.
        // Odd members in a readable object are skipped one by one, without any.
        QTest::newRow("not json") << QByteArray("{\"/a\": [1, \"1.0 B\"") << true << QStringList();
        QTest::newRow("empty file") << QByteArray() << true << QStringList();
        QTest::newRow("not utf-8") << QByteArray("{\"/\xff\": [1, \"1.0 B\"]}") << true << QStringList();
        QTest::newRow("not an object") << QByteArray("[[1, \"1.0 B\"]]") << true << QStringList();
        QTest::newRow("odd members skipped")
            << QByteArray("{\"/text\": \"1.0 B\", \"/fraction\": [1.5, \"1.5 B\"], \"/short\": [1], "
                          "\"/ok\": [3, \"3.0 B\"], \"/reversed\": [\"3.0 B\", 3], \"/huge\": [1e30, \"x\"]}")
            << false << QStringList{QStringLiteral("/ok")};
    }
    void damaged_caches_are_ignored()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, warned);
        QFETCH(QStringList, kept);
        write_cache(text);
        // The capture has to come before the model, because the warning is logged while the model
        // is constructed.
        LogCapture log;
        ThumbnailFileSystemModel model;
        QStringList paths;
        for (const FolderSizeCache::Entry& entry : model.folder_size_cache.entries())
            paths.append(entry.path);
        QCOMPARE(paths, kept);
        const QStringList warnings = log.lines().filter(QStringLiteral("WARNING"));
        QCOMPARE(warnings.size(), warned ? 1 : 0);
        if (warned)
            QVERIFY(warnings.at(0).startsWith(QStringLiteral("WARNING: Failed to load folder size cache: ")));
        // The next shutdown replaces the damaged file with a sound one.
        model.shutdown();
        // Members that were skipped on reading are not written back, so just /ok is left in the
        // last row.
        QCOMPARE(read_cache(), kept.isEmpty() ? QByteArray("{}") : QByteArray("{\"/ok\": [3, \"3.0 B\"]}"));
    }

    void save_failures_are_logged_data()
    {
        QTest::addColumn<bool>("file_where_data_folder_goes");
        QTest::newRow("cache file is a folder") << false;
        QTest::newRow("data folder cannot be made") << true;
    }
    void save_failures_are_logged()
    {
        QFETCH(bool, file_where_data_folder_goes);
        TempTree tree({{"blocker", QByteArray("x")}});
        // In one row the data folder would lie below a plain file, so it cannot be created. In the
        // other the folder is fine, but the name of the cache file is taken by a folder.
        DataFolderAt folders(file_where_data_folder_goes ? tree.path("blocker/QuillbarrowLLC/Dirscope")
                                                         : tree.path("data"));
        platform::ScopedOverride<platform::UserFolders> scoped(folders);
        if (!file_where_data_folder_goes)
            tree.make_dir("data/folder_sizes.json/");
        LogCapture log;
        ThumbnailFileSystemModel model;
        model.on_folder_size_loaded(QStringLiteral("/x"), 1, QStringLiteral("1.0 B"));
        model.shutdown();
        const QStringList warnings = log.lines().filter(QStringLiteral("WARNING"));
        // A folder in place of the cache file already spoils the reading when the model is made,
        // so there are two warnings. Where the data folder does not exist there is no file to
        // read, which is no fault, and only the saving warns.
        QCOMPARE(warnings.size(), file_where_data_folder_goes ? 1 : 2);
        QVERIFY(warnings.last().startsWith(QStringLiteral("WARNING: Failed to save folder size cache: ")));
        QCOMPARE(tree.read_file("blocker"), QByteArray("x"));
    }

    // The cache is saved whole or not at all: a disk that fills up in its
    // last byte, or a close that fails, keeps the previous cache, leaves
    // nothing beside it, and the log says why.
    void a_cache_not_saved_whole_keeps_the_previous_one_data()
    {
        WriteEndFailure::add_rows();
    }
    void a_cache_not_saved_whole_keeps_the_previous_one()
    {
        QFETCH(QString, failure);
        const QByteArray previous("{\"/old\": [1, \"1.0 B\"]}");
        write_cache(previous);
        LogCapture log;
        ThumbnailFileSystemModel model;
        // A thousand entries make over 30 KB of text. A save that wrote straight over the old file
        // would have destroyed it long before its last byte failed.
        for (int i = 0; i < 1000; ++i)
            model.on_folder_size_loaded(QStringLiteral("/folder/%1").arg(i), i, QStringLiteral("%1.0 B").arg(i));
        const QString folder = QFileInfo(cache_file()).absolutePath();
        {
            // The limit is one byte short of the text, so the write fails at its very end. The
            // block ends the failure before the files are examined below.
            const WriteEndFailure failing(failure, model.folder_size_cache.to_json().toUtf8().size() - 1,
                                          folder + QLatin1Char('/'));
            model.shutdown();
        }
        QCOMPARE(read_cache(), previous);
        QCOMPARE(log.lines().filter(QStringLiteral("WARNING")),
                 QStringList{QStringLiteral("WARNING: Failed to save folder size cache: ") + WriteEndFailure::reason(failure)});
        // Hidden files are listed too, so that a temporary file left behind under a name with a
        // leading dot would show.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("folder_sizes")),
                 QStringList{QStringLiteral("folder_sizes.json")});
    }

    void pausing_holds_both_workers()
    {
        TempTree tree({{"sub/a", QByteArray(2, 'a')}, {"pic.png", png(4, 4)}});
        ThumbnailFileSystemModel model;
        QVERIFY(show_folder(model, tree.root()));
        LogCapture log;
        // Paused before anything is requested, since a pause holds the next request and not a
        // measurement already under way.
        model.set_workers_paused(true);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.data(model.index(tree.path("sub"), 1), Qt::DisplayRole);
        model.data(model.index(tree.path("pic.png")), Qt::DecorationRole);
        QTest::qWait(400);
        QCOMPARE(own_changes(changed).size(), 0);
        model.set_workers_paused(false);
        // Requests made during the pause were kept: both answers come without asking again.
        QTRY_COMPARE(own_changes(changed).size(), 2);
        // The filter matches both "pausing" and "paused". The first three lines belong to the
        // pause, the model before its workers; those for going on again are cut off.
        QCOMPARE(log.lines().filter(QStringLiteral("paus")).mid(0, 3),
                 (QStringList{QStringLiteral("DEBUG: ThumbnailFileSystemModel pausing workers: True"),
                              QStringLiteral("DEBUG: ThumbnailWorker paused state set to: True"),
                              QStringLiteral("DEBUG: FolderSizeWorker paused state set to: True")}));
    }

private:
    static QByteArray compact_json_name(const QString& path)
    {
        QByteArray out = "\"";
        for (const QChar ch : path) {
            if (ch.unicode() < 0x80)
                out += char(ch.unicode());
            else
                out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
        }
        return out + "\"";
    }
};

DIRSCOPE_TEST_MAIN(TestThumbnailFileSystemModel)
#include "tst_thumbnail_file_system_model.moc"
