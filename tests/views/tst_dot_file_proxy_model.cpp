/*
 * Runs DotFileProxyModel over a file system model on temporary folders and checks which rows it
 * lets through and in what order. load() fills the source model first, since its rows arrive in
 * the background; then a test sets the filter, the current path or the sort column and reads the
 * outcome through shown() or proxy_names(). Order matters: a folder that does not match is kept
 * for a match inside it only when that inner row is already loaded. SizedFileModel replaces the
 * plain source model where sorting by size is tested.
 */
#include "log_capture.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/models/dot_file_proxy_model.h"

#include <QFileSystemModel>

namespace {

// Stands in for the shared model's byte counts under the user role of the
// size column: files give their size, one odd file gives a text.
class SizedFileModel : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;

    // The odd file is known by its name in column 0, since the index asked about stands in column
    // 1. Its text reads as a large number: a proxy that converted it would sort that file last,
    // after 300 bytes, instead of among the zeros.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::UserRole && index.column() == 1) {
            if (fileName(index.siblingAtColumn(0)) == QLatin1String("text_size"))
                return QStringLiteral("999999");
            return isDir(index) ? qint64(0) : size(index);
        }
        return QFileSystemModel::data(index, role);
    }
};

} // namespace

class TestDotFileProxyModel : public QObject {
    Q_OBJECT

    // Loads `folder` into the model (and, with recursive filtering, lets
    // its rows reach the proxy).
    static bool load(QFileSystemModel& model, const QString& folder, int rows)
    {
        // The listing is read on another thread and delivered through the event loop, so the wait
        // has to keep events running. The folder's index is looked up again at each poll, because
        // a plain QModelIndex must not be kept while rows are being added.
        model.setRootPath(folder);
        const QModelIndex index = model.index(folder);
        if (model.canFetchMore(index))
            model.fetchMore(index);
        return QTest::qWaitFor([&] { return model.rowCount(model.index(folder)) == rows; }, 5000);
    }

    // A row the filter rejects has no place in the proxy, so mapping it gives an invalid index.
    static bool shown(const DotFileProxyModel& proxy, const QFileSystemModel& model, const QString& path)
    {
        return proxy.mapFromSource(model.index(path)).isValid();
    }

    // The names come in the proxy's own row order, which the sort test relies on. The folder
    // itself must pass the filter: were it rejected, its index would be invalid and the loop would
    // list the proxy's top level instead.
    static QStringList proxy_names(const DotFileProxyModel& proxy, const QFileSystemModel& model, const QString& folder)
    {
        const QModelIndex parent = proxy.mapFromSource(model.index(folder));
        QStringList names;
        for (int row = 0; row < proxy.rowCount(parent); ++row)
            names.append(proxy.index(row, 0, parent).data().toString());
        return names;
    }

private Q_SLOTS:
    void dot_and_profile_rules_data()
    {
        QTest::addColumn<bool>("show_dot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("visible");
        const QStringList always_hidden{QStringLiteral("NTUSER.DAT"), QStringLiteral("ntuser.dat.LOG1"),
                                        QStringLiteral("NTUSER.DAT{0f}.TM.blf"), QStringLiteral("ntuser.ini"),
                                        QStringLiteral("NTUSER.INI")};
        for (bool show : {false, true}) {
            const char* mode = show ? "shown" : "hidden";
            // For names that start with a dot the expected visibility is the setting itself.
            // "a.git" only contains a dot, and "ntuser.pol" and "my_ntuser.dat" only resemble the
            // profile files, so these stay visible in both modes.
            QTest::addRow("%s .git", mode) << show << QStringLiteral(".git") << show;
            QTest::addRow("%s .config", mode) << show << QStringLiteral(".config") << show;
            QTest::addRow("%s a.git", mode) << show << QStringLiteral("a.git") << true;
            QTest::addRow("%s ntuser.pol", mode) << show << QStringLiteral("ntuser.pol") << true;
            QTest::addRow("%s my_ntuser.dat", mode) << show << QStringLiteral("my_ntuser.dat") << true;
            for (const QString& name : always_hidden)
                QTest::addRow("%s %s", mode, qPrintable(name)) << show << name << false;
        }
    }

    void dot_and_profile_rules()
    {
        QFETCH(bool, show_dot);
        QFETCH(QString, name);
        QFETCH(bool, visible);
        TempTree tree({{name, "x"}, {QStringLiteral("other"), "y"}});
        QFileSystemModel model;
        // Without QDir::Hidden the source model would leave dot files out by itself, and load()
        // would wait in vain for its second row.
        model.setFilter(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Hidden);
        DotFileProxyModel proxy;
        proxy.setSourceModel(&model);
        QVERIFY(load(model, tree.root(), 2));
        // Set after loading, so the proxy has to filter again the rows it already holds.
        proxy.setShowDotFiles(show_dot);
        QCOMPARE(shown(proxy, model, tree.path(name)), visible);
        QVERIFY(shown(proxy, model, tree.path(QStringLiteral("other"))));
    }

    void name_filter_is_lower_cased_and_keeps_matching_descendants()
    {
        TempTree tree({{QStringLiteral("Documents/"), {}},
                       {QStringLiteral("MYDOCS.txt"), "x"},
                       {QStringLiteral("notes.txt"), "x"},
                       {QStringLiteral("Work/doc1.txt"), "x"},
                       {QStringLiteral("Play/game.txt"), "x"}});
        QFileSystemModel model;
        DotFileProxyModel proxy;
        proxy.setSourceModel(&model);
        // The subfolders are loaded before the filter is set, as a match inside a folder counts
        // only once its row is in the source model. The root then has 5 rows: three folders and
        // two files.
        QVERIFY(load(model, tree.path(QStringLiteral("Work")), 1));
        QVERIFY(load(model, tree.path(QStringLiteral("Play")), 1));
        QVERIFY(load(model, tree.root(), 5));

        LogCapture log;
        proxy.setNameFilter(QStringLiteral("Doc"));
        QCOMPARE(proxy.name_filter(), QStringLiteral("doc"));
        QVERIFY(log.contains(QStringLiteral("DEBUG: DotFileProxyModel: Filter set to 'doc'")));
        QStringList names = proxy_names(proxy, model, tree.root());
        QVERIFY(log.contains(QStringLiteral("DEBUG: DotFileProxyModel: Match found for 'MYDOCS.txt'")));
        names.sort();
        // Work does not match, but its loaded doc1.txt does.
        QCOMPARE(names, QStringList({QStringLiteral("Documents"), QStringLiteral("MYDOCS.txt"), QStringLiteral("Work")}));

        // An empty filter lets all 5 rows through without comparing names, so no match is logged.
        log.clear();
        proxy.setNameFilter(QString());
        QCOMPARE(proxy_names(proxy, model, tree.root()).size(), 5);
        QVERIFY(!log.contains(QStringLiteral("Match found")));
    }

    void current_folder_and_its_ancestors_survive_any_filter()
    {
        TempTree tree({{QStringLiteral("Me/Docs/inner.txt"), "x"},
                       {QStringLiteral("Me/D/x.txt"), "x"},
                       {QStringLiteral("Me/Docs2/x.txt"), "x"}});
        QFileSystemModel model;
        DotFileProxyModel proxy;
        proxy.setSourceModel(&model);
        const QString docs = tree.path(QStringLiteral("Me/Docs"));
        QVERIFY(load(model, docs, 1));
        QVERIFY(load(model, tree.path(QStringLiteral("Me")), 3));

        // Written with another letter case and untidy separators, as text.
        proxy.setCurrentPath(docs.toUpper().replace(QStringLiteral("/ME/"), QStringLiteral("//ME/./")));
        // The path is compared in a cleaned, lower-cased form: ".../Me/Docs" given as
        // "...//ME/./DOCS" comes back as ".../me/docs".
        QCOMPARE(proxy.current_path(), docs.toLower());
        proxy.setNameFilter(QStringLiteral("zzz"));

        QVERIFY(shown(proxy, model, QStringLiteral("/")));
        QVERIFY(shown(proxy, model, tree.root()));
        QVERIFY(shown(proxy, model, tree.path(QStringLiteral("Me"))));
        QVERIFY(shown(proxy, model, docs));
        // As text, "Me/D" is the beginning of "Me/Docs", and "Me/Docs" that of "Me/Docs2". Neither
        // is an ancestor, so whole path parts must be compared. The current folder's own contents
        // get no exemption either, as inner.txt shows.
        QVERIFY(!shown(proxy, model, tree.path(QStringLiteral("Me/D"))));
        QVERIFY(!shown(proxy, model, tree.path(QStringLiteral("Me/Docs2"))));
        QVERIFY(!shown(proxy, model, tree.path(QStringLiteral("Me/Docs/inner.txt"))));

        proxy.setNameFilter(QStringLiteral("docs"));
        QVERIFY(shown(proxy, model, tree.path(QStringLiteral("Me/Docs2"))));
        QVERIFY(!shown(proxy, model, tree.path(QStringLiteral("Me/D"))));
    }

    void dot_folder_holding_the_current_folder_stays_for_the_views_root()
    {
        TempTree tree({{QStringLiteral(".hidden/shown/a.txt"), "x"}, {QStringLiteral(".other/b.txt"), "x"}});
        QFileSystemModel model;
        model.setFilter(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Hidden);
        DotFileProxyModel proxy;
        proxy.setSourceModel(&model);
        const QString shown_folder = tree.path(QStringLiteral(".hidden/shown"));
        // Loaded from the inside out, so that the current folder's row stands under ".hidden" when
        // the filter looks for something to keep that folder for.
        QVERIFY(load(model, shown_folder, 1));
        QVERIFY(load(model, tree.path(QStringLiteral(".hidden")), 1));
        QVERIFY(load(model, tree.root(), 2));
        proxy.setCurrentPath(shown_folder);
        // The dot rule rejects both dot folders, but the current folder
        // inside one of them is accepted, which keeps its parent; the other
        // was never loaded, so nothing inside it can keep it.
        QVERIFY(shown(proxy, model, tree.path(QStringLiteral(".hidden"))));
        QVERIFY(shown(proxy, model, shown_folder));
        QVERIFY(!shown(proxy, model, tree.path(QStringLiteral(".other"))));
    }

    void size_column_sorts_by_bytes_and_names_sort_case_sensitively()
    {
        TempTree tree({{QStringLiteral("alpha"), QByteArray(300, 'a')},
                       {QStringLiteral("Zeta"), QByteArray(20, 'z')},
                       {QStringLiteral("mid"), QByteArray(100, 'm')},
                       {QStringLiteral("text_size"), QByteArray(50, 't')},
                       {QStringLiteral("folder/"), {}}});
        SizedFileModel model;
        DotFileProxyModel proxy;
        proxy.setSourceModel(&model);
        QVERIFY(load(model, tree.root(), 5));

        // The byte counts are 0, 0, 20, 100 and 300. Compared as text, 100 would come before 20
        // and "mid" before "Zeta".
        proxy.sort(1, Qt::AscendingOrder);
        QStringList by_size = proxy_names(proxy, model, tree.root());
        // The folder (size not known) and the text value count as 0 bytes
        // and keep their order among themselves.
        QCOMPARE(by_size.mid(2), QStringList({QStringLiteral("Zeta"), QStringLiteral("mid"), QStringLiteral("alpha")}));
        QVERIFY(by_size.mid(0, 2).contains(QStringLiteral("folder")));
        QVERIFY(by_size.mid(0, 2).contains(QStringLiteral("text_size")));

        // "Z" has a lower character code than "a", so a case-sensitive order puts Zeta before
        // alpha; ignoring case would turn them round.
        proxy.sort(0, Qt::AscendingOrder);
        const QStringList by_name = proxy_names(proxy, model, tree.root());
        QVERIFY(by_name.indexOf(QStringLiteral("Zeta")) < by_name.indexOf(QStringLiteral("alpha")));
    }
};

DIRSCOPE_TEST_MAIN(TestDotFileProxyModel)
#include "tst_dot_file_proxy_model.moc"
