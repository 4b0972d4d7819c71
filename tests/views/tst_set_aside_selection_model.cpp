#include "fake_prompter.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/dialogs/folder_selection_dialog.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_list_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/file_views/set_aside_selection_model.h"
#include "views/main_window/file_manager_settings.h"
#include "views/models/dot_file_proxy_model.h"

#include <QFileSystemModel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardItemModel>

#include <memory>

namespace {

// ------------------------------------------------------------ a small list

// Rows named r00, r01, ... in a flat model, with the selection model under
// test over it.
struct NamedRows {
    QStandardItemModel model;
    SetAsideSelectionModel selection{&model};

    explicit NamedRows(int count)
    {
        for (int row = 0; row < count; ++row)
            model.appendRow(new QStandardItem(name(row)));
    }

    static QString name(int row) { return QStringLiteral("r%1").arg(row, 2, 10, QLatin1Char('0')); }

    int row_of(const QString& name) const
    {
        const QList<QStandardItem*> found = model.findItems(name);
        return found.isEmpty() ? -1 : found.first()->row();
    }

    QItemSelection rows(const QString& first, const QString& last) const
    {
        return QItemSelection(model.index(row_of(first), 0), model.index(row_of(last), 0));
    }

    QStringList selected() const
    {
        QStringList names;
        for (const QModelIndex& index : selection.selectedIndexes())
            names.append(index.data().toString());
        names.sort();
        return names;
    }

    // One step: "-a" or "-a..b" removes those rows in one call, "+x@a" puts
    // a new row x before a, "click a" selects a alone.
    void run(const QString& step)
    {
        if (step.startsWith(QLatin1Char('-'))) {
            const QStringList ends = step.mid(1).split(QStringLiteral(".."));
            const int first = row_of(ends.first());
            model.removeRows(first, row_of(ends.last()) - first + 1);
        } else if (step.startsWith(QLatin1Char('+'))) {
            const QStringList parts = step.mid(1).split(QLatin1Char('@'));
            model.insertRow(row_of(parts.last()), new QStandardItem(parts.first()));
        } else {
            selection.select(model.index(row_of(step.section(QLatin1Char(' '), 1)), 0),
                             QItemSelectionModel::ClearAndSelect);
        }
    }
};

// A details view whose selected indexes a test may read as the view does.
class ExposedTreeView : public FileTreeView {
public:
    using FileTreeView::selectedIndexes;
};

// ------------------------------------------------------------ a shown folder

// A folder of `count` files, f0000.txt and on, shown in one file view over
// the filter model, as a tab shows it.
struct ShownFolder {
    TempTree tree;
    TempTree elsewhere;
    QFileSystemModel model;
    DotFileProxyModel proxy;
    std::unique_ptr<QAbstractItemView> view;

    ShownFolder(const QString& kind, int count)
    {
        QList<TempTree::Entry> files;
        for (int i = 0; i < count; ++i)
            files.append({name(i), QByteArray()});
        tree.add(files);
        if (kind == QLatin1String("list"))
            view = std::make_unique<FileListView>();
        else if (kind == QLatin1String("icon"))
            view = std::make_unique<FileIconView>();
        else
            view = std::make_unique<FileTreeView>();
        model.setFilter(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Hidden);
        model.setRootPath(tree.root());
        proxy.setSourceModel(&model);
        view->setModel(&proxy);
        view->resize(600, 400);
        view->show();
    }

    static QString name(int i) { return QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')); }

    int rows()
    {
        view->setRootIndex(proxy.mapFromSource(model.index(tree.root())));
        return proxy.rowCount(view->rootIndex());
    }

    FileViewActions& actions() { return *dynamic_cast<FileViewActions*>(view.get()); }
};

// What the removals cost the selection: its changes, each of which the view
// answers, and the ranges it held as each row left, each of which the model
// keeps up to date.
struct SelectionWork {
    int changes = 0;
    qint64 ranges_held = 0;

    explicit SelectionWork(ShownFolder& shown)
    {
        QItemSelectionModel* selection = shown.view->selectionModel();
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, &context, [this] { ++changes; });
        QObject::connect(&shown.proxy, &QAbstractItemModel::rowsAboutToBeRemoved, &context,
                         [this, selection] { ranges_held += selection->selection().size(); });
    }

    QObject context;
};

void set_confirm_delete(bool confirm)
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    settings->setValue(fm_settings::CONFIRM_DELETE, confirm);
}

} // namespace

class TestSetAsideSelectionModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_left_keep_their_selection_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("set_aside");
        QTest::addColumn<QStringList>("left_selected");
        QTest::newRow("all, rows leaving from inside one by one")
            << QStringList{QStringLiteral("r00..r09")} << QStringList{"-r05", "-r00", "-r02..r04", "-r09"} << true
            << QStringList{"r01", "r06", "r07", "r08"};
        QTest::newRow("two ranges, both cut")
            << QStringList{"r02..r05", "r08..r08"} << QStringList{"-r04", "-r08", "-r00"} << true
            << QStringList{"r02", "r03", "r05"};
        QTest::newRow("rows arriving meanwhile stay unselected")
            << QStringList{QStringLiteral("r00..r04")} << QStringList{"-r02", "+new@r03", "+top@r00", "-r04"} << true
            << QStringList{"r00", "r01", "r03"};
        QTest::newRow("a click meanwhile selects what it clicks")
            << QStringList{QStringLiteral("r00..r09")} << QStringList{"-r03", "click r07", "-r08"} << false
            << QStringList{"r07"};
        QTest::newRow("rows leaving beside a small selection leave it to the base class")
            << QStringList{QStringLiteral("r03..r04")} << QStringList{"-r00", "-r09", "-r05..r06"} << false
            << QStringList{"r03", "r04"};
        QTest::newRow("a selection of many ranges is set aside whatever leaves")
            << QStringList{"r00..r00", "r02..r02", "r04..r04", "r06..r06", "r08..r08", "r10..r10", "r12..r12",
                           "r14..r14", "r16..r16"}
            << QStringList{"-r01", "-r17"} << true
            << QStringList{"r00", "r02", "r04", "r06", "r08", "r10", "r12", "r14", "r16"};
    }

    void rows_left_keep_their_selection()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, steps);
        QFETCH(bool, set_aside);
        QFETCH(QStringList, left_selected);
        NamedRows rows(20);
        for (const QString& range : selected)
            rows.selection.select(rows.rows(range.section(QStringLiteral(".."), 0, 0), range.section(QStringLiteral(".."), 1)),
                                  QItemSelectionModel::Select);
        QSignalSpy changes(&rows.selection, &QItemSelectionModel::selectionChanged);
        for (const QString& step : steps)
            rows.run(step);
        QCOMPARE(rows.selection.holds_aside(), set_aside);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!rows.selection.holds_aside());
        QCOMPARE(rows.selected(), left_selected);
        // Set aside and put back once, however many rows left.
        if (set_aside)
            QCOMPARE(changes.size(), 2);
    }

    void a_selection_inside_a_row_that_leaves_goes_with_it()
    {
        QStandardItemModel model;
        auto* folder = new QStandardItem(QStringLiteral("folder"));
        for (const char* name : {"a", "b", "c"})
            folder->appendRow(new QStandardItem(QString::fromLatin1(name)));
        model.appendRow(folder);
        model.appendRow(new QStandardItem(QStringLiteral("file")));
        SetAsideSelectionModel selection(&model);
        const QModelIndex inside = model.index(0, 0);
        selection.select(QItemSelection(model.index(0, 0, inside), model.index(2, 0, inside)), QItemSelectionModel::Select);
        selection.select(model.index(1, 0), QItemSelectionModel::Select);
        model.removeRow(1, inside);
        QVERIFY(selection.holds_aside());
        model.removeRow(0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(selection.selectedIndexes(), QModelIndexList{model.index(0, 0)});
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("file"));
    }

    void a_selection_set_aside_is_back_before_the_rows_are_reordered()
    {
        NamedRows rows(6);
        rows.selection.select(rows.rows(QStringLiteral("r00"), QStringLiteral("r02")), QItemSelectionModel::Select);
        rows.run(QStringLiteral("-r01"));
        QVERIFY(rows.selection.holds_aside());
        rows.model.sort(0, Qt::DescendingOrder);
        QVERIFY(!rows.selection.holds_aside());
        QCOMPARE(rows.selected(), QStringList({QStringLiteral("r00"), QStringLiteral("r02")}));
        QCOMPARE(rows.row_of(QStringLiteral("r00")), 4);
    }

    void the_views_read_and_clear_a_selection_set_aside_whole()
    {
        NamedRows rows(4);
        ExposedTreeView view;
        view.setModel(&rows.model);
        view.resize(400, 300);
        view.show();
        auto* selection = qobject_cast<SetAsideSelectionModel*>(view.selectionModel());
        QVERIFY(selection);
        view.selectAll();
        rows.run(QStringLiteral("-r01"));
        QVERIFY(selection->holds_aside());
        QCOMPARE(view.selectedIndexes().size(), 3);
        QVERIFY(!selection->holds_aside());
        // A click on empty space clears what was set aside too.
        rows.run(QStringLiteral("-r02"));
        QVERIFY(selection->holds_aside());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(200, 250));
        QCoreApplication::sendPostedEvents();
        QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
    }

    // ------------------------------------------------------------ the views

    void selected_files_leave_a_view_in_step_with_their_number_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("way");
        for (const QString& view : {QStringLiteral("tree"), QStringLiteral("list"), QStringLiteral("icon")}) {
            for (const QString& way : {QStringLiteral("outside"), QStringLiteral("trash"), QStringLiteral("move to"),
                                      QStringLiteral("cut and paste")})
                QTest::newRow(qPrintable(view + QStringLiteral(", ") + way)) << view << way;
        }
    }

    void selected_files_leave_a_view_in_step_with_their_number()
    {
        QFETCH(QString, view);
        QFETCH(QString, way);
        constexpr int FILES = 2000;
        set_confirm_delete(false);
        FakePrompter prompter;
        ShownFolder shown(view, FILES);
        QVERIFY(QTest::qWaitFor([&] { return shown.rows() == FILES; }, 30000));

        // Everything but every 100th file is selected; Move to finds every
        // 4th name taken at its destination, and leaves those files.
        shown.actions().select_all();
        QSet<QString> unselected;
        for (int i = 0; i < FILES; i += 100) {
            unselected.insert(shown.tree.path(ShownFolder::name(i)));
            shown.view->selectionModel()->select(shown.proxy.mapFromSource(shown.model.index(shown.tree.path(ShownFolder::name(i)))),
                                                 QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
        QSet<QString> left;
        for (int i = 0; i < FILES; ++i) {
            const QString path = shown.tree.path(ShownFolder::name(i));
            const bool stays = way == QLatin1String("outside") ? i % 2 == 1
                               : way == QLatin1String("move to") ? unselected.contains(path) || i % 4 == 1
                                                                  : unselected.contains(path);
            if (stays)
                left.insert(path);
            if (way == QLatin1String("move to") && i % 4 == 1)
                shown.elsewhere.write_file(ShownFolder::name(i), "taken");
        }

        SelectionWork work(shown);
        if (way == QLatin1String("outside")) {
            for (int i = 0; i < FILES; i += 2)
                QVERIFY(QFile::remove(shown.tree.path(ShownFolder::name(i))));
        } else if (way == QLatin1String("trash")) {
            shown.actions().delete_item();
        } else if (way == QLatin1String("move to")) {
            prompter.on_dialog = [&](QDialog& dialog) {
                static_cast<FolderSelectionDialog&>(dialog).address_bar->setText(shown.elsewhere.root());
                return int(QDialog::Accepted);
            };
            shown.actions().move_file_to();
        } else {
            shown.actions().cut_to_clipboard();
            shown.actions().paste_files(shown.elsewhere.root());
        }
        QVERIFY(QTest::qWaitFor([&] { return shown.rows() == left.size(); }, 120000));

        const qsizetype removed = FILES - left.size();
        QVERIFY2(work.changes <= removed / 4, qPrintable(QString::number(work.changes)));
        QVERIFY2(work.ranges_held <= removed, qPrintable(QString::number(work.ranges_held)));
        const QStringList selected = shown.actions().get_selected_paths();
        const QSet<QString> expected = left - unselected;
        QCOMPARE(QSet<QString>(selected.cbegin(), selected.cend()), expected);
        QCOMPARE(selected.size(), expected.size());
    }
};

DIRSCOPE_TEST_MAIN(TestSetAsideSelectionModel)
#include "tst_set_aside_selection_model.moc"
