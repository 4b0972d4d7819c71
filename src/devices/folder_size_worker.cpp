#include "devices/folder_size_worker.h"

#include "common/file_ops.h"
#include "common/number_text.h"
#include "common/open_folder.h"

#include <algorithm>
#include <array>
#include <exception>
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
        if (!total || !running.load())
            return;
        Q_EMIT size_calculated(*path, *total, format_size(*total));
    }
}

namespace {

// Identifies one folder, whatever path leads to it.
struct FolderIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderIdentity&) const = default;
};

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
// no folder swapped for one leads it out of the tree.
class SizeWalk {
public:
    explicit SizeWalk(const std::atomic<bool>& running)
        : m_running(running)
    {
    }

    qint64 total() const { return m_total; }

    // Adds `folder` and everything below it. A folder that turns out to be
    // one of its own ancestors (a bind mount of a folder inside itself) is
    // skipped instead of walked for ever; a listing that fails part way ends
    // the walk with the total reached so far.
    WalkEnd add(const fsops::OpenFolder& folder)
    {
        if (!m_running.load())
            return WalkEnd::Stopped;
        FolderIdentity identity{};
        try {
            const struct stat st = folder.status();
            identity = {st.st_dev, st.st_ino};
        } catch (const fsops::Error&) {
            return WalkEnd::Done;
        }
        if (std::find(m_ancestors.begin(), m_ancestors.end(), identity) != m_ancestors.end())
            return WalkEnd::Done;

        int failure = 0;
        const QList<fsops::FolderEntry> entries = folder.entries(&failure);
        m_total += file_bytes(folder, entries);
        if (failure != 0)
            return WalkEnd::Failed;

        m_ancestors.push_back(identity);
        for (const fsops::FolderEntry& entry : entries) {
            if (entry.kind != fsops::EntryKind::Folder)
                continue;
            const WalkEnd end = add_inside(folder, entry.name);
            if (end != WalkEnd::Done)
                return end;
        }
        m_ancestors.pop_back();
        return WalkEnd::Done;
    }

private:
    // A folder that cannot be entered (access denied, vanished, swapped for
    // a link) counts nothing, in silence.
    WalkEnd add_inside(const fsops::OpenFolder& folder, const QByteArray& name)
    {
        std::optional<fsops::OpenFolder> inside;
        try {
            inside.emplace(folder.open_folder(name));
        } catch (const fsops::Error&) {
            return WalkEnd::Done;
        }
        return add(*inside);
    }

    const std::atomic<bool>& m_running;
    std::vector<FolderIdentity> m_ancestors;
    qint64 m_total = 0;
};

} // namespace

std::optional<qint64> FolderSizeWorker::walk(const QString& path) const
{
    // The requested folder is entered even when its path is a link; inside
    // the tree no link is followed.
    const std::optional<fsops::OpenFolder> top = fsops::OpenFolder::try_open(path);
    if (!top)
        return running.load() ? std::optional<qint64>(0) : std::nullopt;
    SizeWalk size_walk(running);
    try {
        if (size_walk.add(*top) == WalkEnd::Stopped)
            return std::nullopt;
    } catch (const std::exception&) {
        // Out of memory on a huge tree, say: the total reached so far stands.
    }
    return size_walk.total();
}
