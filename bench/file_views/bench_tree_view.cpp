// Time to open a folder of many files in the details view until every row is
// loaded and in name order: Dirscope's window (its tab, filter model and
// tree view over the shared model) beside a bare QFileSystemModel shown in a
// QTreeView. Each run is a child process of this benchmark, the two kinds
// interleaved so both see the same machine load and the same warm caches.
//
//   bench_tree_view [files] [runs]      (default 100000 files, 5 runs of each)

#include "bench_common.h"
#include "views/file_views/file_tree_view.h"
#include "views/main_window/dirscope_app.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/tabs/browser_tab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Seven padded digits make text order equal number order: 2 gives f0000002.txt, which sorts before
// f0000010.txt, where unpadded f10 would come before f2. LoadWatch relies on this to know which
// names belong in the first and last rows.
QString file_name(int i)
{
    return QStringLiteral("f%1.txt").arg(i, 7, 10, QLatin1Char('0'));
}

// Stops at the first file that can't be created and leaves those already made in place.
bool make_files(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray path = (folder + QLatin1Char('/') + file_name(i)).toLocal8Bit();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

// Calls `done` once `model` holds `count` rows under `root()` with the first
// and the last name where name order puts them.
class LoadWatch : public QObject {
public:
    // The root is a function, not an index, because the index to look under changes once the
    // folder is opened; each check asks for it afresh.
    LoadWatch(QAbstractItemModel* model, std::function<QModelIndex()> root, int count)
        : m_model(model)
        , m_root(std::move(root))
        , m_count(count)
    {
        // Rows can arrive in several batches and be sorted afterwards, so the signal that
        // completes the load may be any of these four.
        connect(model, &QAbstractItemModel::rowsInserted, this, &LoadWatch::check);
        connect(model, &QAbstractItemModel::rowsMoved, this, &LoadWatch::check);
        connect(model, &QAbstractItemModel::layoutChanged, this, &LoadWatch::check);
        connect(model, &QAbstractItemModel::modelReset, this, &LoadWatch::check);
    }

    void check()
    {
        const QModelIndex root = m_root();
        if (!root.isValid() || m_model->rowCount(root) != m_count)
            return;
        // Having all the rows is not enough, as they may still be unsorted. Only the two ends are
        // compared, which keeps a check cheap however many rows there are; with a count of 1 both
        // tests read row 0.
        if (m_model->index(0, 0, root).data().toString() != file_name(0)
            || m_model->index(m_count - 1, 0, root).data().toString() != file_name(m_count - 1))
            return;
        std::printf("%.3f\n", m_timer.nsecsElapsed() / 1e6);
        std::fflush(stdout);
        // Ends the child at once, skipping destructors, so tearing down a large model costs
        // nothing. It does not flush stdio either, hence the fflush before it.
        std::_Exit(0);
    }

    // Must run before the first check that can succeed, since the printed time counts from here.
    void start() { m_timer.start(); }

private:
    QAbstractItemModel* m_model;
    std::function<QModelIndex()> m_root;
    int m_count;
    QElapsedTimer m_timer;
};

int run_bare(int argc, char** argv, const QString& folder, int count)
{
    QApplication app(argc, argv);
    QFileSystemModel model;
    QTreeView view;
    view.setModel(&model);
    view.resize(900, 600);
    view.show();
    LoadWatch watch(&model, [&] { return model.index(folder); }, count);
    // Fires once the event loop runs, so building and showing the window stays out of the time.
    QTimer::singleShot(0, [&] {
        watch.start();
        model.setRootPath(folder);
        view.setRootIndex(model.index(folder));
        // Setting the root index is no model signal, so a model already complete by now would
        // otherwise go unnoticed.
        watch.check();
    });
    return app.exec();
}

int run_dirscope(int argc, char** argv, const QString& folder, int count)
{
    QApplication app(argc, argv);
    DirscopeApp window;
    window.show();
    auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
    // Watches the filter model the tree shows, so its work on top of the file model is timed too.
    LoadWatch watch(tab->proxy_model, [tab] { return tab->tree->rootIndex(); }, count);
    QTimer::singleShot(0, [&] {
        watch.start();
        window.navigate_to(folder);
        watch.check();
    });
    return app.exec();
}

// Gives the milliseconds the child printed, or -1 when it outlasts five minutes or its last line
// is no number.
double time_child(const QString& mode, const QString& folder, int count, const QString& home)
{
    QProcess child;
    child.setProcessEnvironment(offscreen_environment(home));
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), mode, folder, QString::number(count)});
    if (!child.waitForFinished(300000))
        return -1;
    bool ok = false;
    // Only the last line counts, so other output before it does no harm. Empty output still splits
    // into one empty string, which fails to convert.
    const double ms = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last().toDouble(&ok);
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before the parent's QCoreApplication exists, because a child creates its own
    // QApplication and a process may hold only one.
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[3]);
        const int count = std::atoi(argv[4]);
        if (std::strcmp(argv[2], "bare") == 0)
            return run_bare(1, argv, folder, count);
        return run_dirscope(1, argv, folder, count);
    }

    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1.
    const int count = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir work;
    const QString folder = work.path() + QStringLiteral("/many");
    const QString home = work.path() + QStringLiteral("/home");
    if (!QDir().mkpath(folder) || !QDir().mkpath(home) || !make_files(folder, count)) {
        std::fprintf(stderr, "bench_tree_view: cannot create the test folder\n");
        return 1;
    }

    std::vector<double> bare;
    std::vector<double> dirscope;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(time_child(QStringLiteral("bare"), folder, count, home));
        dirscope.push_back(time_child(QStringLiteral("dirscope"), folder, count, home));
    }
    // A failed run is stored as -1, so the smallest time reveals it before it can distort a
    // median.
    if (std::min(*std::min_element(bare.begin(), bare.end()), *std::min_element(dirscope.begin(), dirscope.end())) < 0) {
        std::fprintf(stderr, "bench_tree_view: a child did not finish loading\n");
        return 1;
    }
    const double bare_ms = median(bare);
    const double dirscope_ms = median(dirscope);
    // The goal is only printed: a ratio of 1.5, say 750 ms against 500 ms, still exits with 0.
    std::printf("open %d files in the tree view (median of %d): dirscope %.1f ms, bare QFileSystemModel+QTreeView "
                "%.1f ms, ratio %.2f (goal <= 1.3)\n",
                count, runs, dirscope_ms, bare_ms, dirscope_ms / bare_ms);
    return 0;
}
