#include "devices/folder_size_worker.h"

#include "common/file_ops.h"
#include "common/log.h"
#include "common/number_text.h"
#include "common/open_folder.h"
#include "platform/text_error.h"

#include <array>
#include <exception>
#include <set>
#include <utility>
#include <vector>

FolderSizeWorker::FolderSizeWorker()
    : PathRequestWorker(QStringLiteral("FolderSizeWorker"))
{
}

FolderSizeWorker::~FolderSizeWorker()
{
    stop();
}

void FolderSizeWorker::request_size(const QString& path)
{
    request_once(path);
}

QString FolderSizeWorker::format_size(qint64 size)
{
    static constexpr std::array<const char*, 5> UNITS{"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(size);
    const char* unit = "PB";
    for (const char* candidate : UNITS) {
        if (value < 1024.0) {
            unit = candidate;
            break;
        }
        value /= 1024.0;
    }
    return number_text::one_decimal(value) + QLatin1Char(' ') + QLatin1String(unit);
}

void FolderSizeWorker::run()
{
    while (running.load()) {
        const std::optional<QString> path = next_request();
        if (!path)
            continue;
        const std::optional<qint64> total = walk(*path);
        if (!running.load())
            return;
        if (total)
            Q_EMIT size_calculated(*path, *total, format_size(*total));
    }
}

namespace {

enum class WalkEnd { Done, Stopped, Failed };

// The lengths of the entries of `entries` that are neither folders nor links.
// Files whose length cannot be read count nothing.
qint64 file_bytes(const fsops::OpenFolder& folder, const QList<fsops::FolderEntry>& entries)
{
    qint64 bytes = 0;
    for (const fsops::FolderEntry& entry : entries) {
        if (entry.kind == fsops::EntryKind::Folder || entry.kind == fsops::EntryKind::Link)
            continue;
        try {
            bytes += qint64(folder.status(entry.name).st_size);
        } catch (const fsops::Error&) {
        }
    }
    return bytes;
}

// One folder-size walk: depth first, each folder before the folders inside
// it, each entered from its parent without following a link, so no link and
// no folder swapped for one leads it out of the tree. However deep the tree,
// it holds a bounded number of descriptors (fsops::FolderChain).
class SizeWalk {
public:
    SizeWalk(const std::atomic<bool>& running, fsops::OpenFolder top)
        : m_running(running)
        , m_chain(std::move(top))
    {
    }

    qint64 total() const { return m_total; }
    // Why the walk failed, when it did.
    const std::optional<fsops::Error>& failure() const { return m_failure; }

    // Adds the top folder and everything below it. A folder that cannot be
    // entered or read (access denied, vanished, swapped for a link) counts
    // nothing, in silence; any other failure ends the walk.
    WalkEnd run()
    {
        WalkEnd end = arrive();
        while (end == WalkEnd::Done && !m_levels.empty()) {
            FoldersInside& level = m_levels.back();
            if (level.next < level.names.size()) {
                end = go_into(level.names.at(level.next++));
                continue;
            }
            if (level.key)
                m_ancestors.erase(*level.key);
            m_levels.pop_back();
            if (m_levels.empty())
                break;
            end = leave();
        }
        return end;
    }

private:
    // Identifies one folder, whatever path leads to it.
    using FolderKey = std::pair<dev_t, ino_t>;

    // A folder of the walk: which one it is (none when passed over), and
    // its folders still to be walked.
    struct FoldersInside {
        std::optional<FolderKey> key;
        QList<QByteArray> names;
        qsizetype next = 0;
    };

    WalkEnd go_into(const QByteArray& name)
    {
        try {
            m_chain.enter(name);
        } catch (const fsops::Error& error) {
            return failed_on(error);
        }
        return arrive();
    }

    // Looks into the folder just reached. Passed over or not, the walk comes
    // back up through it.
    WalkEnd arrive()
    {
        if (!m_running.load())
            return WalkEnd::Stopped;
        FoldersInside inside;
        const WalkEnd end = attempt([&] { look_into(m_chain.here(), inside); });
        if (end == WalkEnd::Failed)
            return end;
        if (inside.key)
            m_ancestors.insert(*inside.key);
        m_levels.push_back(std::move(inside));
        return end;
    }

    // Counts the files of `folder` and notes its folders. A folder that turns
    // out to be one of its own ancestors (a bind mount of a folder inside
    // itself) is passed over instead of walked for ever.
    void look_into(const fsops::OpenFolder& folder, FoldersInside& inside)
    {
        const struct stat st = folder.status();
        const FolderKey key{st.st_dev, st.st_ino};
        if (m_ancestors.count(key) != 0)
            return;
        const QList<fsops::FolderEntry> entries = folder.entries();
        m_total += file_bytes(folder, entries);
        for (const fsops::FolderEntry& entry : entries) {
            if (entry.kind == fsops::EntryKind::Folder)
                inside.names.append(entry.name);
        }
        inside.key = key;
    }

    template <class Step>
    WalkEnd attempt(Step step)
    {
        try {
            step();
        } catch (const fsops::Error& error) {
            return failed_on(error);
        }
        return WalkEnd::Done;
    }

    // The end of a step that failed with `error`: the walk goes on past a
    // folder that cannot be read, and ends on anything else.
    WalkEnd failed_on(const fsops::Error& error)
    {
        if (fsops::passed_over_in_silence(error))
            return WalkEnd::Done;
        m_failure = error;
        return WalkEnd::Failed;
    }

    // Going back up is never passed over: the rest of the tree lies there.
    WalkEnd leave()
    {
        try {
            m_chain.leave();
        } catch (const fsops::Error& error) {
            m_failure = error;
            return WalkEnd::Failed;
        }
        return WalkEnd::Done;
    }

    const std::atomic<bool>& m_running;
    fsops::FolderChain m_chain;
    std::vector<FoldersInside> m_levels;
    std::set<FolderKey> m_ancestors;
    qint64 m_total = 0;
    std::optional<fsops::Error> m_failure;
};

} // namespace

std::optional<qint64> FolderSizeWorker::walk(const QString& path) const
{
    // The requested folder is entered even when its path is a link; inside
    // the tree no link is followed.
    std::optional<fsops::OpenFolder> top;
    try {
        top.emplace(fsops::OpenFolder::open(path));
    } catch (const fsops::Error& error) {
        if (fsops::passed_over_in_silence(error))
            return 0;
        return failed(path, error.text());
    }
    try {
        SizeWalk size_walk(running, std::move(*top));
        switch (size_walk.run()) {
        case WalkEnd::Done:
            return size_walk.total();
        case WalkEnd::Stopped:
            return std::nullopt;
        case WalkEnd::Failed:
            return failed(path, size_walk.failure()->text());
        }
    } catch (const std::exception& error) {
        // Out of memory on a huge tree, say.
        return failed(path, TextError::message_of(error));
    }
    return std::nullopt;
}

std::optional<qint64> FolderSizeWorker::failed(const QString& path, const QString& reason)
{
    dlog::warning(QStringLiteral("Failed to calculate the size of ") + path + QStringLiteral(": ") + reason);
    return std::nullopt;
}
