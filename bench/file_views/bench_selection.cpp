// Time to collect a large selection: Select All in a tab's details view of a
// folder of many files, then what Copy, Cut and Delete work out before they
// act: the selected paths (FileViewActions::get_selected_paths), the same put
// on the clipboard (Copy), and the outermost of them (Delete). Beside them a
// bare loop over the selection model's selected rows, each mapped to its file
// path, in the same process and on the same selection.
//
// Then the time until the view has settled (every row gone, the event loop
// idle) after the files of a folder it shows leave it while selected: removed
// from outside with all of them selected, beside the same removal with one
// row selected; Move to Trash, Move to and Cut and Paste of a Select All.
// Each folder size is timed on a folder of its own.
//
// Then the time until the view has settled (the rows laid out in the file
// model's order, the event loop idle) when the rows are reordered under a
// large selection: one file arrives, the file model sorts by size, the tab
// goes to another folder, each with every file selected but one, beside the
// same with one row selected. The selection must hold the same files after,
// and none once the tab shows another folder.
//
// Then the time until the view has settled when a folder expanded in the
// folder shown, of as many files, is collapsed: with every row inside it
// selected, beside one row in sight selected; with every row in sight and
// one inside selected, beside every row in sight; with every other row in
// sight (a range each) and one inside selected, beside every other row in
// sight. The rows in sight must stay selected, and none inside.
//
//   bench_selection [files] [runs] [removed files...]
//       (default 40000 files, best of 3 runs; 5000 and 20000 removed files)

#include "bench_common.h"
#include "platform/service.h"
#include "views/dialogs/folder_selection_dialog.h"
#include "views/file_views/file_tree_view.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/prompter/ui_prompter.h"
#include "views/operations/item_naming.h"
#include "views/tabs/browser_tab.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSet>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// `count` files f0000000.txt and on in `folder`: empty, or `sized` so that
// their sizes are not in the order of their names.
bool make_files(const QString& folder, int count, bool sized = false)
{
    const QByteArray bytes(101, 'x');
    for (int i = 0; i < count; ++i) {
        const QByteArray path = (folder + QStringLiteral("/f%1.txt").arg(i, 7, 10, QLatin1Char('0'))).toUtf8();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const auto size = sized ? std::size_t(i) * 37 % 101 : 0;
        const bool written = ::write(fd, bytes.constData(), size) == ssize_t(size);
        ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

// The best time in milliseconds of `runs` calls of `step`.
double best_ms(int runs, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return best(times);
}

// The paths of the selected rows, the least a collection of the selection
// can do: one file path per selected row.
QStringList bare_selected_paths(const BrowserTab& tab)
{
    const QModelIndexList rows = tab.tree->selectionModel()->selectedRows();
    QStringList result;
    result.reserve(rows.size());
    for (const QModelIndex& row : rows)
        result.append(tab.model->filePath(tab.proxy_model->mapToSource(row)));
    return result;
}

// Answers the folder dialog of Move to with one folder, and notes every
// box shown, so a run that failed somewhere is not taken for a fast one.
class ChosenFolderPrompter final : public UiPrompter {
public:
    QString destination;
    int boxes = 0;

    QAction* exec_menu(QMenu&, const QPoint&) override { return nullptr; }
    int exec_dialog(QDialog& dialog) override
    {
        static_cast<FolderSelectionDialog&>(dialog).address_bar->setText(destination);
        return QDialog::Accepted;
    }
    void warning(QWidget*, const QString&, const QString&) override { ++boxes; }
    void information(QWidget*, const QString&, const QString&) override { ++boxes; }
    std::optional<QString> get_text(QWidget*, const QString&, const QString&) override { return std::nullopt; }
};

// One row of a timed section: its name, whether it is the reference the
// rows after it are compared with, and the goal printed beside it.
struct TimedRow {
    const char* name;
    bool reference;
    const char* goal;
};

// Times each row for each folder size in `sizes`, `time(row, count,
// folder)` on a folder of its own named from `folders`, and prints each
// figure with its ratio to the last reference before it; then the growth of
// each from the first size to the last beside its reference's own. False
// when a row failed (a negative time).
bool time_rows(const std::vector<TimedRow>& rows, const std::vector<int>& sizes, const QString& folders,
               const std::function<double(std::size_t row, int count, const QString& folder)>& time)
{
    std::vector<std::vector<double>> times(rows.size());
    int folder_number = 0;
    for (int count : sizes) {
        double reference = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const double ms = time(i, count, folders + QString::number(++folder_number));
            if (ms < 0) {
                std::fprintf(stderr, "bench_selection: %s with %d files did not settle cleanly\n", rows[i].name,
                             count);
                return false;
            }
            times[i].push_back(ms);
            if (rows[i].reference)
                reference = ms;
            std::printf("  %6d files %-30s %10.1f ms  ratio %6.2f%s\n", count, rows[i].name, ms, ms / reference,
                        rows[i].goal);
            std::fflush(stdout);
        }
    }
    if (sizes.size() < 2)
        return true;
    // A reference's own growth is the file-system model's: it looks each
    // row that leaves up by name among its siblings, and sorts the folder.
    std::printf("growth from %d to %d files (goal: at most %.0fx, or no more than its reference's)\n", sizes.front(),
                sizes.back(), 1.5 * sizes.back() / sizes.front());
    double reference_growth = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double growth = times[i].back() / times[i].front();
        if (rows[i].reference) {
            reference_growth = growth;
            std::printf("  %-30s %6.2fx (reference)\n", rows[i].name, growth);
        } else {
            std::printf("  %-30s %6.2fx (reference %.2fx)\n", rows[i].name, growth, reference_growth);
        }
    }
    return true;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One way the selected files leave the folder a tab shows.
struct Removal {
    const char* name;
    bool select_all;
    std::function<void(BrowserTab& tab, const QString& folder, const QString& elsewhere)> run;
    bool run_outside = false;
};

// The folder `folder` of `count` files shown in the tab, selected as the
// removal asks; then the time in milliseconds from the removal's start until
// every row has left the view and the event loop is idle. Negative when the
// view never settled or files are left behind.
double time_removal(DirscopeApp& window, const QString& folder, int count, const Removal& removal)
{
    const QString elsewhere = folder + QStringLiteral("-elsewhere");
    if (!QDir().mkpath(folder) || !QDir().mkpath(elsewhere) || !make_files(folder, count))
        return -1;
    window.navigate_to(folder);
    auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
    const auto rows = [tab] { return tab->proxy_model->rowCount(tab->tree->rootIndex()); };
    if (!wait_until([&] { return rows() == count; }, 300000))
        return -1;
    if (removal.select_all) {
        tab->tree->selectAll();
    } else {
        tab->tree->clearSelection();
        tab->tree->selectionModel()->select(tab->proxy_model->index(count / 2, 0, tab->tree->rootIndex()),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    removal.run(*tab, folder, elsewhere);
    if (!wait_until([&] { return rows() == 0; }, 1800000))
        return -1;
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    const bool left_behind = !QDir(folder).isEmpty();
    if (left_behind || !tab->tree->selectionModel()->selectedIndexes().isEmpty())
        return -1;
    return ms;
}

void remove_files(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files);
    for (const QString& name : names)
        ::unlink(QFile::encodeName(folder + QLatin1Char('/') + name).constData());
}

// The removal rows for each folder size in `sizes`.
bool removal_rows(DirscopeApp& window, const QString& root, const std::vector<int>& sizes)
{
    ChosenFolderPrompter prompter;
    platform::ScopedOverride<UiPrompter> answering(prompter);
    {
        std::unique_ptr<QSettings> settings(fm_settings::open());
        settings->setValue(QString::fromLatin1(fm_settings::CONFIRM_DELETE), false);
    }
    const auto outside = [](BrowserTab&, const QString& folder, const QString&) { remove_files(folder); };
    const std::vector<Removal> removals{
        {"outside, one selected", false, outside, true},
        {"outside, all selected", true, outside, true},
        {"Move to Trash", true, [](BrowserTab& tab, const QString&, const QString&) { tab.tree->delete_item(); }},
        {"Move to", true,
         [&prompter](BrowserTab& tab, const QString&, const QString& elsewhere) {
             prompter.destination = elsewhere;
             tab.tree->move_file_to();
         }},
        {"Cut and Paste", true,
         [](BrowserTab& tab, const QString&, const QString& elsewhere) {
             tab.tree->cut_to_clipboard();
             tab.tree->paste_files(elsewhere);
         }},
    };

    std::printf("\nselected files leaving the details view, until it has settled; reference: the same files removed "
                "from outside with one row selected\n");
    // The program's own removals do their own work besides: only the same
    // removal from outside has a goal beside the reference.
    std::vector<TimedRow> rows;
    for (const Removal& removal : removals)
        rows.push_back(
            {removal.name, !removal.select_all, removal.run_outside && removal.select_all ? " (goal <= 2)" : ""});
    const auto time = [&](std::size_t row, int count, const QString& folder) {
        const double ms = time_removal(window, folder, count, removals[row]);
        return prompter.boxes > 0 ? -1 : ms;
    };
    return time_rows(rows, sizes, root + QStringLiteral("/gone"), time);
}

// Whether the file model laid its rows out again since rows last arrived:
// it sorts a folder on the next turn of the event loop after files arrive.
class LayoutWatch {
public:
    explicit LayoutWatch(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &m_context, [this] { laid_out = true; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context, [this] { laid_out = false; });
    }

    bool laid_out = false;

private:
    QObject m_context;
};

// One way the rows of a shown folder are reordered; returns the number of
// rows the view shows once it has settled. The files selected stay
// selected, unless the tab shows another folder: it starts with nothing
// selected there.
struct Reorder {
    const char* name;
    bool all_but_one;
    std::function<int(BrowserTab& tab, const QString& folder, int count)> run;
    bool keeps_selection = true;
};

// The folder `folder` of `count` files shown in the tab, with every file but
// one or one file selected; then the time in milliseconds from the
// reorder's start until the view has settled. Negative when it never
// settled or the selection is not what the reorder leaves.
double time_reorder(DirscopeApp& window, const QString& folder, int count, const Reorder& reorder)
{
    if (!QDir().mkpath(folder) || !make_files(folder, count, true))
        return -1;
    window.navigate_to(folder);
    auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
    LayoutWatch watch(tab->model);
    const auto settled_at = [&](int rows) {
        return tab->proxy_model->rowCount(tab->tree->rootIndex()) == rows && watch.laid_out;
    };
    if (!wait_until([&] { return settled_at(count); }, 300000))
        return -1;
    QItemSelectionModel* selection = tab->tree->selectionModel();
    const QModelIndex middle = tab->proxy_model->index(count / 2, 0, tab->tree->rootIndex());
    if (reorder.all_but_one) {
        tab->tree->selectAll();
        selection->select(middle, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    } else {
        tab->tree->clearSelection();
        selection->select(middle, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCoreApplication::processEvents();
    const QModelIndexList before = selection->selectedRows();
    QSet<QString> selected;
    for (const QModelIndex& row : before)
        selected.insert(tab->model->filePath(tab->proxy_model->mapToSource(row)));

    QElapsedTimer timer;
    timer.start();
    const int rows = reorder.run(*tab, folder, count);
    if (!wait_until([&] { return settled_at(rows); }, 1800000))
        return -1;
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;

    QSet<QString> after;
    for (const QModelIndex& row : selection->selectedRows())
        after.insert(tab->model->filePath(tab->proxy_model->mapToSource(row)));
    tab->tree->clearSelection();
    tab->model->sort(0);
    return after == (reorder.keeps_selection ? selected : QSet<QString>()) ? ms : -1;
}

// The reorder rows for each folder size in `sizes`.
bool reorder_rows(DirscopeApp& window, const QString& root, const std::vector<int>& sizes)
{
    const auto arrives = [](BrowserTab&, const QString& folder, int count) {
        const QString name = QStringLiteral("/f%1b.txt").arg(count / 3, 7, 10, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(folder + name);
        ::close(::open(path.constData(), O_CREAT | O_WRONLY, 0644));
        return count + 1;
    };
    const auto by_size = [](BrowserTab& tab, const QString&, int count) {
        tab.model->sort(1);
        return count;
    };
    const auto elsewhere = [](BrowserTab& tab, const QString& folder, int) {
        const QString other = folder + QStringLiteral("-other");
        if (!QDir().mkpath(other) || !make_files(other, 10))
            return -1;
        tab.navigate_to(other);
        return 10;
    };
    const std::vector<Reorder> reorders{
        {"a file arrives, one selected", false, arrives},
        {"a file arrives, all selected", true, arrives},
        {"sort by size, one selected", false, by_size},
        {"sort by size, all selected", true, by_size},
        {"go elsewhere, one selected", false, elsewhere, false},
        {"go elsewhere, all selected", true, elsewhere, false},
    };

    std::printf("\nrows reordered under the details view's selection (all: every file but one), until it has settled; "
                "reference: the same with one row selected\n");
    std::vector<TimedRow> rows;
    for (const Reorder& reorder : reorders)
        rows.push_back({reorder.name, !reorder.all_but_one, reorder.all_but_one ? " (goal <= 2)" : ""});
    const auto time = [&](std::size_t row, int count, const QString& folder) {
        return time_reorder(window, folder, count, reorders[row]);
    };
    return time_rows(rows, sizes, root + QStringLiteral("/reordered"), time);
}

// One way the rows of a shown folder and of a folder expanded in it are
// selected before that folder is collapsed.
struct Collapse {
    const char* name;
    bool reference;
    const char* goal;
    // Whether the nth row in sight (the shown folder's files) is selected.
    std::function<bool(int nth)> in_sight;
    // How many rows inside "in" are selected, from its first.
    std::function<int(int count)> inside;
};

// The folder `folder` of `count` files and a folder "in" of `count` files
// shown in the tab, "in" expanded and the rows selected as `collapse` asks;
// then the time in milliseconds from the collapse of "in" until the view
// has settled. Negative when it never loaded or the selection left is not
// the rows in sight that were selected.
double time_collapse(DirscopeApp& window, const QString& folder, int count, const Collapse& collapse)
{
    const QString inner = folder + QStringLiteral("/in");
    if (!QDir().mkpath(inner) || !make_files(folder, count) || !make_files(inner, count))
        return -1;
    window.navigate_to(folder);
    auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
    const QPersistentModelIndex shown = tab->tree->rootIndex();
    const QPersistentModelIndex inside = tab->proxy_model->mapFromSource(tab->model->index(inner));
    tab->tree->expand(inside);
    const auto loaded = [&] {
        return tab->proxy_model->rowCount(shown) == count + 1 && tab->proxy_model->rowCount(inside) == count;
    };
    if (!wait_until(loaded, 300000))
        return -1;
    // The file model sorts each folder shortly after its rows arrive.
    const QDeadlineTimer sorted(500);
    while (!sorted.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Each run of rows selected is one range, as a click and a Shift+click
    // make it.
    QItemSelection rows;
    int kept = 0;
    int run_start = -1;
    for (int row = 0, nth = 0; row <= count + 1; ++row) {
        const bool chosen = row <= count && row != inside.row() && collapse.in_sight(nth++);
        if (chosen && run_start < 0)
            run_start = row;
        if (!chosen && run_start >= 0) {
            rows.append(QItemSelectionRange(tab->proxy_model->index(run_start, 0, shown),
                                            tab->proxy_model->index(row - 1, 0, shown)));
            run_start = -1;
        }
        kept += chosen ? 1 : 0;
    }
    const int hidden = collapse.inside(count);
    if (hidden > 0)
        rows.append(QItemSelectionRange(tab->proxy_model->index(0, 0, inside),
                                        tab->proxy_model->index(hidden - 1, 0, inside)));
    QItemSelectionModel* selection = tab->tree->selectionModel();
    tab->tree->clearSelection();
    selection->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    tab->tree->collapse(inside);
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    const qsizetype left = selection->selectedRows().size();
    tab->tree->clearSelection();
    return left == kept ? ms : -1;
}

// The collapse rows for each folder size in `sizes`.
bool collapse_rows(DirscopeApp& window, const QString& root, const std::vector<int>& sizes)
{
    const auto none = [](int) { return 0; };
    const auto one = [](int) { return 1; };
    const auto all = [](int) { return true; };
    const auto every_other = [](int nth) { return nth % 2 == 0; };
    const std::vector<Collapse> collapses{
        {"one row in sight", true, "", [](int nth) { return nth == 0; }, none},
        {"every row inside", false, " (goal <= 2)", [](int) { return false; }, [](int count) { return count; }},
        {"all in sight", true, "", all, none},
        {"all in sight, one inside", false, " (goal <= 2)", all, one},
        {"every other in sight", true, "", every_other, none},
        // Qt's selection model deselects a row in step with its ranges.
        {"every other in sight, 1 in", false, " (one deselection by Qt)", every_other, one},
    };

    std::printf("\nan expanded folder of as many files as the folder shown collapsed under the details view's "
                "selection, until it has settled; reference: the same selection in sight with none inside (Qt's own "
                "collapse, whose painting costs in step with the selection's ranges)\n");
    std::vector<TimedRow> rows;
    for (const Collapse& collapse : collapses)
        rows.push_back({collapse.name, collapse.reference, collapse.goal});
    const auto time = [&](std::size_t row, int count, const QString& folder) {
        return time_collapse(window, folder, count, collapses[row]);
    };
    return time_rows(rows, sizes, root + QStringLiteral("/collapsed"), time);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 40000;
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<int> removed_sizes;
    for (int i = 3; i < argc; ++i)
        removed_sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (removed_sizes.empty())
        removed_sizes = {5000, 20000};

    QTemporaryDir work;
    const QString folder = work.path() + QStringLiteral("/many");
    const QString home = work.path() + QStringLiteral("/home");
    if (!QDir().mkpath(folder) || !QDir().mkpath(home) || !make_files(folder, count)) {
        std::fprintf(stderr, "bench_selection: cannot create the test folder\n");
        return 1;
    }
    const QProcessEnvironment env = offscreen_environment(home);
    for (const QString& name : env.keys())
        qputenv(name.toUtf8().constData(), env.value(name).toUtf8());

    QApplication app(argc, argv);
    DirscopeApp window;
    window.show();
    window.navigate_to(folder);
    auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
    const QDeadlineTimer deadline(300000);
    while (tab->proxy_model->rowCount(tab->tree->rootIndex()) != count) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "bench_selection: the folder did not load\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    tab->tree->selectAll();

    QStringList bare;
    QStringList selected;
    QStringList outermost;
    const double bare_ms = best_ms(runs, [&] { bare = bare_selected_paths(*tab); });
    const double selected_ms = best_ms(runs, [&] { selected = tab->tree->get_selected_paths(); });
    const double copy_ms = best_ms(runs, [&] { tab->tree->copy_to_clipboard(); });
    const double outermost_ms = best_ms(runs, [&] { outermost = item_naming::outermost(selected); });
    if (bare.size() != count || selected.size() != count || outermost.size() != count) {
        std::fprintf(stderr, "bench_selection: collected %lld, %lld and %lld paths of %d\n",
                     static_cast<long long>(bare.size()), static_cast<long long>(selected.size()),
                     static_cast<long long>(outermost.size()), count);
        return 1;
    }

    std::printf("collect a selection of %d files in the details view (best of %d); reference: a bare loop over the "
                "selected rows %.1f ms\n",
                count, runs, bare_ms);
    const auto row = [&](const char* what, double ms) {
        std::printf("  %-22s %9.1f ms  ratio %6.2f (goal < 1000 ms, ratio <= 3)\n", what, ms, ms / bare_ms);
    };
    row("get_selected_paths", selected_ms);
    row("Copy (to the clipboard)", copy_ms);
    row("outermost (Delete)", outermost_ms);
    std::fflush(stdout);
    // The removals start from a tab that holds no selection of its own.
    tab->tree->clearSelection();
    if (!removal_rows(window, work.path(), removed_sizes))
        return 1;
    if (!reorder_rows(window, work.path(), removed_sizes))
        return 1;
    return collapse_rows(window, work.path(), removed_sizes) ? 0 : 1;
}
