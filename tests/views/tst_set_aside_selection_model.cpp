/*
 * Tests a selection model that, while rows leave a model, takes a large selection out of the live
 * ranges, keeps it aside and puts it back from a posted event. Small fixtures drive it over item
 * models. Larger ones show real temporary folders through the file-system model, the filter model
 * and one of three file views. The folder tests poll the event loop until the models have caught
 * up with the disk, then compare the selected names and also the cost: selection changes heard,
 * ranges held and persistent indexes carried. Reading a selection directly from the selection
 * model needs it put back first, by delivering the posted events or by asking the view.
 */
#include "fake_prompter.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/dialogs/folder_selection_dialog.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_list_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/file_views/name_dialog.h"
#include "views/file_views/set_aside_selection_model.h"
#include "views/main_window/file_manager_settings.h"
#include "views/models/dot_file_proxy_model.h"

#include <QFileSystemModel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// ------------------------------------------------------------ a small list

// Rows named r00, r01, ... in a flat model, with the selection model under
// test over it.
struct NamedRows {
    // Declared before the selection model, which is built over it and is therefore destroyed
    // first.
    QStandardItemModel model;
    SetAsideSelectionModel selection{&model};

    explicit NamedRows(int count)
    {
        for (int row = 0; row < count; ++row)
            model.appendRow(new QStandardItem(name(row)));
    }

    // Pads the number with zeros to two digits, so row 3 is r03 and names sort as text in the
    // order of their numbers up to r99.
    static QString name(int row) { return QStringLiteral("r%1").arg(row, 2, 10, QLatin1Char('0')); }

    // Finds where a row is now. Steps name rows by their text because every removal or insertion
    // shifts the numbers after it; once r00 has gone, r05 is row 4. A name no longer in the model
    // gives -1.
    int row_of(const QString& name) const
    {
        const QList<QStandardItem*> found = model.findItems(name);
        return found.isEmpty() ? -1 : found.first()->row();
    }

    // Both ends are included, and both are looked up at the time of the call, so the range fits
    // the rows as they stand after earlier steps.
    QItemSelection rows(const QString& first, const QString& last) const
    {
        return QItemSelection(model.index(row_of(first), 0), model.index(row_of(last), 0));
    }

    // Reads only the live selection, so anything still set aside is missing from the result.
    // Callers put it back first.
    QStringList selected() const
    {
        QStringList names;
        for (const QModelIndex& index : selection.selectedIndexes())
            names.append(index.data().toString());
        // Sorted by name, so the expected lists need not follow the order in which the ranges are
        // held, which changes as the selection is cut and restored.
        names.sort();
        return names;
    }

    // One step: "-a" or "-a..b" removes those rows in one call, "+x@a" puts
    // a new row x before a, "click a" selects a alone.
    void run(const QString& step)
    {
        if (step.startsWith(QLatin1Char('-'))) {
            // Without dots the split gives one part, which is then both first and last: "-r05"
            // removes one row. For "-r02..r04" after r00 has left, the ends are rows 1 and 3, so
            // three rows go in a single removal.
            const QStringList ends = step.mid(1).split(QStringLiteral(".."));
            const int first = row_of(ends.first());
            model.removeRows(first, row_of(ends.last()) - first + 1);
        } else if (step.startsWith(QLatin1Char('+'))) {
            const QStringList parts = step.mid(1).split(QLatin1Char('@'));
            model.insertRow(row_of(parts.last()), new QStandardItem(parts.first()));
        } else {
            // ClearAndSelect replaces the live selection as a plain click does, and what was set
            // aside must not come back on top of it.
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

// A model that notes the most persistent indexes it carried through one of
// its layout changes: the model moves each to its row's new place, the
// file-system model by a search among the row's siblings. Connected before
// anyone else, so it counts what the others saved for the change.
template <class Model>
class CarryingModel : public Model {
public:
    // Read when layoutChanged arrives, when the model has moved its persistent indexes and, as
    // this slot was connected first, before later listeners can drop theirs. Tests reset it to
    // leave out the changes made while the folder loaded.
    qsizetype most_carried = 0;
    // Whether the rows were laid out again since rows last arrived.
    bool laid_out_since_arrival = false;
    // Called as rows are about to leave, before anyone else hears of it.
    std::function<void()> before_rows_leave;

    // Slots run in the order they were connected, and the constructor connects before a proxy,
    // view or selection model can. Lambdas serve as slots, since a class template cannot carry
    // Q_OBJECT.
    CarryingModel()
    {
        QObject::connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] {
            if (before_rows_leave)
                before_rows_leave();
        });
        // The persistent index list is a protected member of the item model, which is why the
        // count is taken in a subclass.
        QObject::connect(this, &QAbstractItemModel::layoutChanged, this, [this] {
            most_carried = std::max(most_carried, this->persistentIndexList().size());
            laid_out_since_arrival = true;
        });
        // The file-system model adds rows first and sorts them in a later step, so an arrival
        // makes the order provisional until the next layout change.
        QObject::connect(this, &QAbstractItemModel::rowsInserted, this, [this] { laid_out_since_arrival = false; });
    }
};

// A folder of `count` files, f0000.txt and on, shown in one file view over
// the filter model, as a tab shows it. Their sizes are not in the order of
// their names.
struct ShownFolder {
    // Members are destroyed from the last to the first: the view goes before the proxy it shows,
    // the proxy before its source model, and the folders on disk outlive them all.
    TempTree tree;
    // A second folder, used as the destination of moves and as the other folder that the file
    // model is sent to.
    TempTree elsewhere;
    CarryingModel<QFileSystemModel> model;
    CarryingModel<DotFileProxyModel> proxy;
    std::unique_ptr<QAbstractItemView> view;

    ShownFolder(const QString& kind, int count)
    {
        QList<TempTree::Entry> files;
        // Sizes run 0, 37, 74, 10, ... bytes, so sorting by size scatters neighbours in the name
        // order. With 300 files some sizes repeat, as there are only 101 different ones.
        for (int i = 0; i < count; ++i)
            files.append({name(i), QByteArray((i * 37) % 101, 'x')});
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

    // Looks up the folder's index anew on each call, sets it as the view's root and counts its
    // rows. Tests call this in a polling loop while a selection is held, so they depend on setting
    // the same folder again leaving that selection alone.
    int rows()
    {
        view->setRootIndex(proxy.mapFromSource(model.index(tree.root())));
        return proxy.rowCount(view->rootIndex());
    }

    // A cast across to the second base class of the file views. It gives null for a view without
    // those actions, so a new kind added to the constructor must derive from FileViewActions too.
    FileViewActions& actions() { return *dynamic_cast<FileViewActions*>(view.get()); }

    // Goes from path to source index to proxy index. Use it for files known to be in the folder;
    // to ask whether a name is shown, use shown_row.
    QModelIndex shown_index(const QString& file_name)
    {
        return proxy.mapFromSource(model.index(tree.path(file_name)));
    }

    // The names of the selected rows, shown or not.
    QSet<QString> selected_names()
    {
        // Without this, names set aside while rows were leaving would be missing, because the
        // lines below ask the selection model directly.
        actions().put_back_selection();
        QSet<QString> names;
        // A row counts here only if all its columns are selected, so the tests that select single
        // files pass the Rows flag.
        for (const QModelIndex& row : view->selectionModel()->selectedRows())
            names.insert(row.data().toString());
        return names;
    }

    // The names of the shown rows from `first` to `last`, in either order.
    QSet<QString> names_between(int first, int last)
    {
        // Both ends are included: rows 10 to 250 give 241 names. The order is whatever the proxy
        // shows at the time of the call.
        QSet<QString> names;
        for (int row = std::min(first, last); row <= std::max(first, last); ++row)
            names.insert(proxy.index(row, 0, view->rootIndex()).data().toString());
        return names;
    }

    // The row shown with the name `file_name`, or -1. Looked up among the
    // rows: the file-system model's own look-up by path would add it.
    int shown_row(const QString& file_name)
    {
        const int count = rows();
        for (int row = 0; row < count; ++row) {
            if (proxy.index(row, 0, view->rootIndex()).data().toString() == file_name)
                return row;
        }
        return -1;
    }

    // Whether the folder shows `count` rows, in the model's order.
    bool settled_at(int count) { return rows() == count && model.laid_out_since_arrival; }
};

// What the removals cost the selection: its changes, each of which the view
// answers, and the ranges it held as each row left, each of which the model
// keeps up to date.
struct SelectionWork {
    int changes = 0;
    // A sum over removals: three ranges held through ten removals add 30. It stays low only if the
    // ranges are out of the live selection while most rows leave.
    qint64 ranges_held = 0;

    explicit SelectionWork(ShownFolder& shown)
    {
        QItemSelectionModel* selection = shown.view->selectionModel();
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, &context, [this] { ++changes; });
        // Fires once for each removal the proxy reports, which may cover several rows, and adds
        // the number of live ranges at that moment. Ranges set aside are not in it.
        QObject::connect(&shown.proxy, &QAbstractItemModel::rowsAboutToBeRemoved, &context,
                         [this, selection] { ranges_held += selection->selection().size(); });
    }

    // Owner of both connections. As the last member it is destroyed first, which cuts the
    // connections before the counters they write to are gone.
    QObject context;
};

// Writes the setting where the views' delete action can read it. The settings object is owned
// here, and its destruction at the end of the function writes out the pending change.
void set_confirm_delete(bool confirm)
{
    std::unique_ptr<QSettings> settings(fm_settings::open());
    settings->setValue(fm_settings::CONFIRM_DELETE, confirm);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows for the test of the same name.
class TestSetAsideSelectionModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_left_keep_their_selection_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("steps");
        // Whether the selection is still aside after the last step, before any posted event has
        // been delivered.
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
        // The click drops the nine rows set aside by the first removal. What it leaves is one
        // selected row, and r08 leaving beside it is not enough to set that aside.
        QTest::newRow("a click meanwhile selects what it clicks")
            << QStringList{QStringLiteral("r00..r09")} << QStringList{"-r03", "click r07", "-r08"} << false
            << QStringList{"r07"};
        QTest::newRow("rows leaving beside a small selection leave it to the base class")
            << QStringList{QStringLiteral("r03..r04")} << QStringList{"-r00", "-r09", "-r05..r06"} << false
            << QStringList{"r03", "r04"};
        // Nine ranges of one row each, and both rows that leave are unselected. It is the number
        // of ranges that matters here, since the single small range in the case above stays live.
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
        // A lone row has to be written with both ends, as r08..r08, because the text after the
        // dots is taken as the last row. The Select flag adds each range to those before it.
        for (const QString& range : selected)
            rows.selection.select(rows.rows(range.section(QStringLiteral(".."), 0, 0), range.section(QStringLiteral(".."), 1)),
                                  QItemSelectionModel::Select);
        // Started after the selection is made, so that only the changes caused by the steps are
        // counted.
        QSignalSpy changes(&rows.selection, &QItemSelectionModel::selectionChanged);
        for (const QString& step : steps)
            rows.run(step);
        // No event has been delivered yet, so this sees the state the removals themselves left
        // behind. The next line delivers the posted put-back without running an event loop.
        QCOMPARE(rows.selection.holds_aside(), set_aside);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!rows.selection.holds_aside());
        QCOMPARE(rows.selected(), left_selected);
        // Set aside and put back once, however many rows left.
        if (set_aside)
            QCOMPARE(changes.size(), 2);
    }

    // The selection spans two levels: three rows inside the folder and the file beside it.
    // Removing b sets it aside, and removing the folder then takes the parent of the ranges kept
    // aside for a and c. Only the file may come back, now at row 0 instead of row 1.
    void a_selection_inside_a_row_that_leaves_goes_with_it()
    {
        QStandardItemModel model;
        auto* folder = new QStandardItem(QStringLiteral("folder"));
        for (const char* name : {"a", "b", "c"})
            folder->appendRow(new QStandardItem(QString::fromLatin1(name)));
        model.appendRow(folder);
        model.appendRow(new QStandardItem(QStringLiteral("file")));
        SetAsideSelectionModel selection(&model);
        // This plain index stays usable after b is removed, since only rows below the folder
        // change, but not once the folder itself has left.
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

    // The rows a collapse hides leave the selection, also those set aside
    // while rows leave; a folder whose rows were selected once and are no
    // longer changes nothing, and nor does a folder nothing was selected in.
    void deselect_inside_takes_only_rows_inside_the_folder_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("deselected");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("kept");
        // Changes expected from the deselection alone. The test adds one when a row was removed
        // first.
        QTest::addColumn<int>("changes");
        const QString folder = QStringLiteral("folder");
        const QString file = QStringLiteral("file");
        const QStringList a_to_c{QStringLiteral("folder/a"), QStringLiteral("folder/b"), QStringLiteral("folder/c")};
        QTest::newRow("its rows") << (QStringList(a_to_c) << file) << QStringList() << QString() << folder
                                  << QStringList{file} << 1;
        QTest::newRow("rows deeper down") << QStringList({QStringLiteral("folder/deeper/x"), file}) << QStringList()
                                          << QString() << folder << QStringList{file} << 1;
        QTest::newRow("set aside as a row left")
            << (QStringList(a_to_c) << file) << QStringList() << QStringLiteral("folder/b") << folder
            << QStringList{file} << 1;
        QTest::newRow("the folder itself stays") << QStringList({folder, QStringLiteral("folder/a")}) << QStringList()
                                                 << QString() << folder << QStringList{folder} << 1;
        QTest::newRow("an inner folder only")
            << QStringList({QStringLiteral("folder/a"), QStringLiteral("folder/deeper/y")}) << QStringList() << QString()
            << QStringLiteral("folder/deeper") << QStringList{QStringLiteral("folder/a")} << 1;
        // The folder held a selected row earlier, so a model that merely remembers which folders
        // were selected in would look inside it. With nothing left to deselect there, no change
        // may be signalled.
        QTest::newRow("selected there once") << QStringList({QStringLiteral("folder/a"), file})
                                             << QStringList{QStringLiteral("folder/a")} << QString() << folder
                                             << QStringList{file} << 0;
        QTest::newRow("nothing inside") << QStringList{file} << QStringList() << QString() << folder
                                        << QStringList{file} << 0;
    }

    void deselect_inside_takes_only_rows_inside_the_folder()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, deselected);
        QFETCH(QString, removed);
        QFETCH(QString, folder);
        QFETCH(QStringList, kept);
        QFETCH(int, changes);
        QStandardItemModel model;
        auto* top = new QStandardItem(QStringLiteral("folder"));
        for (const char* name : {"a", "b", "c"})
            top->appendRow(new QStandardItem(QString::fromLatin1(name)));
        auto* deeper = new QStandardItem(QStringLiteral("deeper"));
        for (const char* name : {"x", "y"})
            deeper->appendRow(new QStandardItem(QString::fromLatin1(name)));
        top->appendRow(deeper);
        model.appendRow(top);
        model.appendRow(new QStandardItem(QStringLiteral("file")));
        // Walks down one name at a time, each searched among the children of the index found so
        // far, so folder/deeper/x takes three look-ups. A name that is not found gives an invalid
        // index, which the next look-up would take as the top level.
        const auto index_of = [&model](const QString& path) {
            QModelIndex index;
            for (const QString& name : path.split(QLatin1Char('/')))
                index = model.match(model.index(0, 0, index), Qt::DisplayRole, name, 1, Qt::MatchExactly).value(0);
            return index;
        };
        // The reverse walk, from the row up to the top level, putting each parent's name in front.
        const auto path_of = [](QModelIndex index) {
            QStringList names;
            for (; index.isValid(); index = index.parent())
                names.prepend(index.data().toString());
            return names.join(QLatin1Char('/'));
        };
        SetAsideSelectionModel selection(&model);
        for (const QString& path : selected)
            selection.select(index_of(path), QItemSelectionModel::Select);
        for (const QString& path : deselected)
            selection.select(index_of(path), QItemSelectionModel::Deselect);
        if (!removed.isEmpty()) {
            // Taken before the removal, which needs the row number and the parent separately. The
            // check that follows makes sure this case does test a selection that is set aside.
            const QModelIndex row = index_of(removed);
            model.removeRow(row.row(), row.parent());
            QVERIFY(selection.holds_aside());
        }
        QSignalSpy changed(&selection, &QItemSelectionModel::selectionChanged);
        selection.deselect_inside(index_of(folder));
        QCoreApplication::sendPostedEvents();
        QStringList left;
        for (const QModelIndex& index : selection.selectedIndexes())
            left.append(path_of(index));
        // Compared in order, which is enough because each expected list holds a single path.
        QCOMPARE(left, kept);
        // The spy starts after the removal, so setting aside is not counted but coming back is. In
        // the case where folder/b leaves, that makes 1 + 1 = 2 changes.
        QCOMPARE(changed.size(), changes + (removed.isEmpty() ? 0 : 1));
    }

    // No event is delivered between the removal and the sort, so the posted put-back cannot have
    // run and the sort itself has to bring the selection back. Five rows remain, and in descending
    // order r00 is the last of them, row 4.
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
        // The view has a selection model of its own over the same rows. The one in the fixture has
        // nothing selected and plays no part; the fixture only supplies the rows and the removal
        // steps.
        ExposedTreeView view;
        view.setModel(&rows.model);
        view.resize(400, 300);
        view.show();
        auto* selection = qobject_cast<SetAsideSelectionModel*>(view.selectionModel());
        QVERIFY(selection);
        view.selectAll();
        rows.run(QStringLiteral("-r01"));
        QVERIFY(selection->holds_aside());
        // Reading through the view puts the selection back at once, without waiting for the posted
        // event, and gives the three rows left of four.
        QCOMPARE(view.selectedIndexes().size(), 3);
        QVERIFY(!selection->holds_aside());
        // A click on empty space clears what was set aside too.
        rows.run(QStringLiteral("-r02"));
        QVERIFY(selection->holds_aside());
        // Two rows are left at the top of a view 300 pixels high, so this point lies below them.
        // Delivering the posted events afterwards shows that the earlier put-back does not undo
        // the click.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(200, 250));
        QCoreApplication::sendPostedEvents();
        QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
    }

    // A view shown another folder starts with nothing selected there. What
    // was set aside goes as it is, never put back first (which would cost
    // a pass over the folder's rows), and nothing comes back later.
    void a_view_shown_another_folder_forgets_even_what_was_set_aside_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("tree") << QStringLiteral("tree");
        QTest::newRow("list") << QStringLiteral("list");
        QTest::newRow("icon") << QStringLiteral("icon");
    }

    void a_view_shown_another_folder_forgets_even_what_was_set_aside()
    {
        QFETCH(QString, view);
        // Two folders of rows; the view shows the first.
        QStandardItemModel model;
        for (const char* folder_name : {"A", "B"}) {
            auto* folder = new QStandardItem(QString::fromLatin1(folder_name));
            for (int row = 0; row < 20; ++row)
                folder->appendRow(new QStandardItem(NamedRows::name(row)));
            model.appendRow(folder);
        }
        std::unique_ptr<QAbstractItemView> shown;
        if (view == QLatin1String("list"))
            shown = std::make_unique<FileListView>();
        else if (view == QLatin1String("icon"))
            shown = std::make_unique<FileIconView>();
        else
            shown = std::make_unique<FileTreeView>();
        shown->setModel(&model);
        const QModelIndex first = model.index(0, 0);
        shown->setRootIndex(first);
        shown->resize(400, 300);
        shown->show();
        auto* selection = qobject_cast<SetAsideSelectionModel*>(shown->selectionModel());
        QVERIFY(selection);
        shown->selectAll();
        // Gives the view a current row as well, without touching the selection, to check that it
        // is forgotten along with the rest.
        selection->setCurrentIndex(model.index(7, 0, first), QItemSelectionModel::NoUpdate);
        model.removeRow(3, first);
        QVERIFY(selection->holds_aside());

        // Started once the selection is aside. Putting it back and then clearing it would also end
        // with nothing selected, but would be heard as changes; zero shows that it was dropped
        // directly.
        QSignalSpy changes(selection, &QItemSelectionModel::selectionChanged);
        shown->setRootIndex(model.index(1, 0));
        QVERIFY(!selection->holds_aside());
        QVERIFY(!selection->hasSelection());
        QVERIFY(!selection->currentIndex().isValid());
        QCOMPARE(changes.size(), 0);

        // Nothing comes back, here or in the folder left when shown again.
        QCoreApplication::sendPostedEvents();
        shown->setRootIndex(first);
        QVERIFY(!selection->hasSelection());
        QVERIFY(!selection->holds_aside());
    }

    // ------------------------------------------------------------ reorders

    void a_large_selection_keeps_its_files_through_a_reorder_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("reorder");
        QTest::addColumn<bool>("scattered");
        // The selection changes the views hear of: none for a reorder, the
        // selection set aside and put back when a selected file leaves.
        QTest::addColumn<int>("changes");
        // The renamed file is one of the selected ones. It leaves as a removed row, which costs
        // two changes; the other reorders in this list remove no selected row and cost none.
        const QStringList reorders{QStringLiteral("by another column"), QStringLiteral("by the filter model"),
                                   QStringLiteral("a new file"), QStringLiteral("a file renamed"),
                                   QStringLiteral("another folder shown")};
        for (const QString& reorder : reorders) {
            QTest::newRow(qPrintable(QStringLiteral("tree, ") + reorder))
                << QStringLiteral("tree") << reorder << true << (reorder == QLatin1String("a file renamed") ? 2 : 0);
        }
        QTest::newRow("tree, a file removed, then by another column")
            << QStringLiteral("tree") << QStringLiteral("removed, then by another column") << true << 2;
        QTest::newRow("list, a new file") << QStringLiteral("list") << QStringLiteral("a new file") << true << 0;
        QTest::newRow("icon, by another column")
            << QStringLiteral("icon") << QStringLiteral("by another column") << true << 0;
        QTest::newRow("tree, a few selected, by another column")
            << QStringLiteral("tree") << QStringLiteral("by another column") << false << 0;
        QTest::newRow("tree, a few selected, a file renamed")
            << QStringLiteral("tree") << QStringLiteral("a file renamed") << false << 2;
    }

    void a_large_selection_keeps_its_files_through_a_reorder()
    {
        QFETCH(QString, view);
        QFETCH(QString, reorder);
        QFETCH(bool, scattered);
        QFETCH(int, changes);
        constexpr int FILES = 300;
        FakePrompter prompter;
        ShownFolder shown(view, FILES);
        // Waits for the sort as well as the count, so that a late sort from loading the folder is
        // not mistaken for the reorder under test.
        QVERIFY(QTest::qWaitFor([&] { return shown.settled_at(FILES); }, 30000));
        QItemSelectionModel* selection = shown.view->selectionModel();

        // Every file but each 7th, or two, with a current file elsewhere.
        if (scattered) {
            shown.actions().select_all();
            // Deselects files 0, 7, ..., 294, which are 43 of the 300, and leaves 257 selected in
            // 43 ranges of at most six rows. File 1, removed or renamed below, stays selected.
            for (int i = 0; i < FILES; i += 7)
                selection->select(shown.shown_index(ShownFolder::name(i)),
                                  QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        } else {
            for (int i : {1, 5})
                selection->select(shown.shown_index(ShownFolder::name(i)),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        selection->setCurrentIndex(shown.shown_index(ShownFolder::name(100)), QItemSelectionModel::NoUpdate);
        QSet<QString> expected = shown.selected_names();
        // Loading has already caused layout changes in both models, so the counts start again
        // here.
        shown.model.most_carried = 0;
        shown.proxy.most_carried = 0;
        // Counted, not recorded: a recorded selection would keep its
        // persistent indexes alive.
        int changed = 0;
        // Declared after the counter and the shown folder, so it is destroyed before them and its
        // connection is gone by the time the view is torn down.
        QObject counting;
        connect(selection, &QItemSelectionModel::selectionChanged, &counting, [&changed] { ++changed; });

        if (reorder == QLatin1String("by another column")) {
            // Column 1 of the file-system model is the size. The sort is done when the call
            // returns, so no waiting is needed.
            shown.model.sort(1);
        } else if (reorder == QLatin1String("removed, then by another column")) {
            // Sorted on the event loop's next turn before the selection set
            // aside for the removal is put back there.
            shown.model.before_rows_leave = [&shown] {
                // Posted from the model's first slot, ahead of the put-back posted by a later one,
                // and posted events of equal priority are delivered in order. The hook is then
                // cleared so that only one sort is queued.
                QMetaObject::invokeMethod(&shown.model, [&shown] { shown.model.sort(1); }, Qt::QueuedConnection);
                shown.model.before_rows_leave = nullptr;
            };
            QVERIFY(QFile::remove(shown.tree.path(ShownFolder::name(1))));
            QVERIFY(QTest::qWaitFor([&] { return shown.rows() == FILES - 1; }, 30000));
            expected.remove(ShownFolder::name(1));
        } else if (reorder == QLatin1String("by the filter model")) {
            shown.proxy.sort(0, Qt::DescendingOrder);
        } else if (reorder == QLatin1String("a new file")) {
            shown.tree.write_file(QStringLiteral("f0150b.txt"), "new");
            QVERIFY(QTest::qWaitFor([&] { return shown.settled_at(FILES + 1); }, 30000));
            QVERIFY(shown.shown_row(QStringLiteral("f0150b.txt")) >= 0);
        } else if (reorder == QLatin1String("another folder shown")) {
            // As another tab over the same file model goes elsewhere: the
            // file model sorts the new folder while this view still shows
            // the folder it holds the selection in. (A view that goes
            // elsewhere itself forgets its selection.)
            shown.elsewhere.write_file(QStringLiteral("other.txt"), "");
            shown.model.setRootPath(shown.elsewhere.root());
            // Looks only at the other folder, without calling rows(), so the view's root index is
            // left as it is while the file model works elsewhere.
            const auto sorted_elsewhere = [&] {
                const QModelIndex there = shown.proxy.mapFromSource(shown.model.index(shown.elsewhere.root()));
                return shown.proxy.rowCount(there) == 1 && shown.model.laid_out_since_arrival;
            };
            QVERIFY(QTest::qWaitFor(sorted_elsewhere, 30000));
        } else {
            // A selected file renamed leaves the selection; the new name is
            // a new row, not selected.
            prompter.on_dialog = [](QDialog& dialog) {
                // The rename opens a NameDialog through the prompter. The text is filled in and
                // the dialog accepted without being shown to anyone.
                static_cast<NameDialog&>(dialog).line_edit->setText(QStringLiteral("e-renamed.txt"));
                return int(QDialog::Accepted);
            };
            shown.actions().rename_item(shown.shown_index(ShownFolder::name(1)));
            expected.remove(ShownFolder::name(1));
            // The number of files is 300 before and after the rename, so the new name has to be
            // looked for too; the count would already match at the start.
            const auto renamed = [&] {
                return shown.settled_at(FILES) && shown.shown_row(QStringLiteral("e-renamed.txt")) >= 0;
            };
            QVERIFY(QTest::qWaitFor(renamed, 30000));
        }
        QCoreApplication::sendPostedEvents();

        // A range keeps persistent indexes for its two corners, so 43 live ranges alone would
        // bring 86 into the change. The limit of 16 leaves room for the few others in use, such as
        // the current index.
        const qsizetype carried = std::max(shown.model.most_carried, shown.proxy.most_carried);
        QVERIFY2(carried <= 16, qPrintable(QString::number(carried)));
        QCOMPARE(shown.selected_names(), expected);
        QCOMPARE(changed, changes);
        QCOMPARE(selection->currentIndex().data().toString(), ShownFolder::name(100));
        QVERIFY(!qobject_cast<SetAsideSelectionModel*>(selection)->holds_aside());
    }

    // Works through real clicks and keys, as the anchor of a Shift selection is kept by the view
    // and cannot be read from the selection model.
    void the_anchor_and_the_current_file_stay_through_a_reorder()
    {
        constexpr int FILES = 300;
        ShownFolder shown(QStringLiteral("tree"), FILES);
        QVERIFY(QTest::qWaitFor([&] { return shown.settled_at(FILES); }, 30000));
        const auto click = [&](int file, Qt::KeyboardModifiers modifiers) {
            const QModelIndex index = shown.shown_index(ShownFolder::name(file));
            // Only a small part of 300 rows fits in the view, and a click reaches a row only where
            // it is visible.
            shown.view->scrollTo(index);
            QTest::mouseClick(shown.view->viewport(), Qt::LeftButton, modifiers,
                              shown.view->visualRect(index).center());
        };
        click(10, Qt::NoModifier);
        click(250, Qt::ShiftModifier);
        const QSet<QString> selected = shown.selected_names();
        // The files are still in the order of their names, so rows 10 to 250 are selected, both
        // included.
        QCOMPARE(selected.size(), 241);

        shown.model.sort(1);
        QCOMPARE(shown.selected_names(), selected);
        const QModelIndex current = shown.view->selectionModel()->currentIndex();
        QCOMPARE(current.data().toString(), ShownFolder::name(250));

        // Shift and an arrow key select from the anchor, wherever the
        // reorder put it, to the row next to the current one.
        const bool last = current.row() + 1 == shown.rows();
        QTest::keyClick(shown.view.get(), last ? Qt::Key_Up : Qt::Key_Down, Qt::ShiftModifier);
        // The sort can turn the two ends round: f0010 has 67 bytes and f0250 has 59, so by rising
        // size the anchor comes after the current file. names_between takes its ends in either
        // order.
        const int anchor_row = shown.shown_index(ShownFolder::name(10)).row();
        QCOMPARE(shown.selected_names(), shown.names_between(anchor_row, current.row() + (last ? -1 : 1)));
    }

    // ------------------------------------------------------------ the views

    void selected_files_leave_a_view_in_step_with_their_number_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("way");
        // Every view is combined with every way for files to leave, which makes twelve cases.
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
        // Lets the trash case delete without asking first, as it gives the prompter no answer for
        // a dialog.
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
        // The files that should remain in the folder, selected or not. From outside, the 1000 odd
        // ones stay; by trash or cut and paste, the 20 unselected ones; by Move to, those 20 and
        // the 500 whose number leaves 1 when divided by 4.
        QSet<QString> left;
        for (int i = 0; i < FILES; ++i) {
            const QString path = shown.tree.path(ShownFolder::name(i));
            const bool stays = way == QLatin1String("outside") ? i % 2 == 1
                               : way == QLatin1String("move to") ? unselected.contains(path) || i % 4 == 1
                                                                  : unselected.contains(path);
            if (stays)
                left.insert(path);
            // Takes the name at the destination beforehand, so that the move meets an existing
            // file there.
            if (way == QLatin1String("move to") && i % 4 == 1)
                shown.elsewhere.write_file(ShownFolder::name(i), "taken");
        }

        // Created only now, so that selecting everything and deselecting 20 files does not count
        // towards the cost.
        SelectionWork work(shown);
        if (way == QLatin1String("outside")) {
            // Removed behind the application's back, so the model learns of it only from its watch
            // on the folder. Every unselected file has an even number and goes too.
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
        // The files leave while the event loop runs, so this wait is where most of the selection's
        // work takes place.
        QVERIFY(QTest::qWaitFor([&] { return shown.rows() == left.size(); }, 120000));

        const qsizetype removed = FILES - left.size();
        // The limits grow with the files removed. From outside, 1000 removals allow 250 changes
        // and a sum of 1000 ranges, while the 20 ranges selected at the start, if held through
        // 1000 single removals, would add up to 20000.
        QVERIFY2(work.changes <= removed / 4, qPrintable(QString::number(work.changes)));
        QVERIFY2(work.ranges_held <= removed, qPrintable(QString::number(work.ranges_held)));
        const QStringList selected = shown.actions().get_selected_paths();
        const QSet<QString> expected = left - unselected;
        QCOMPARE(QSet<QString>(selected.cbegin(), selected.cend()), expected);
        // The set above hides repeats, so the length of the list is compared as well: a path
        // reported twice would make it too long.
        QCOMPARE(selected.size(), expected.size());
    }
};

DIRSCOPE_TEST_MAIN(TestSetAsideSelectionModel)
#include "tst_set_aside_selection_model.moc"
