// Time to collect a large selection: Select All in a tab's details view of a
// folder of many files, then what Copy, Cut and Delete work out before they
// act: the selected paths (FileViewActions::get_selected_paths), the same put
// on the clipboard (Copy), and the outermost of them (Delete). Beside them a
// bare loop over the selection model's selected rows, each mapped to its file
// path, in the same process and on the same selection.
//
//   bench_selection [files] [runs]      (default 40000 files, best of 3 runs)

#include "bench_common.h"
#include "views/file_views/file_tree_view.h"
#include "views/main_window/dirscope_app.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/operations/item_naming.h"
#include "views/tabs/browser_tab.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

bool make_files(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray path = (folder + QStringLiteral("/f%1.txt").arg(i, 7, 10, QLatin1Char('0'))).toUtf8();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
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

} // namespace

int main(int argc, char** argv)
{
    const int count = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 40000;
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;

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
    return 0;
}
