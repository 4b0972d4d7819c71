#include "devices/folder_size_worker.h"

#include "common/number_text.h"
#include "platform/folder_scanner.h"
#include "platform/service.h"

#include <QFile>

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

std::optional<qint64> FolderSizeWorker::walk(const QString& path) const
{
    using platform::FolderScanner;
    const FolderScanner& scanner = platform::service<FolderScanner>();

    // Depth first, each folder before the folders inside it. Every visited
    // folder remembers its parent, so a folder that turns out to be one of
    // its own ancestors (a bind mount of a folder inside itself) is skipped
    // instead of walked for ever.
    struct Visited {
        platform::FolderIdentity identity;
        int parent;
    };
    struct Pending {
        QByteArray path;
        int parent;
    };
    std::vector<Visited> visited;
    std::vector<Pending> pending{{QFile::encodeName(path), -1}};
    qint64 total = 0;

    try {
        while (!pending.empty()) {
            if (!running.load())
                return std::nullopt;
            Pending folder = std::move(pending.back());
            pending.pop_back();

            // The requested folder is entered even when its path is a link;
            // inside the tree no link is followed.
            const bool is_top = folder.parent < 0;
            const FolderScanner::Listing listing = scanner.list_folder(folder.path, is_top);
            if (listing.outcome == FolderScanner::Outcome::CannotList)
                continue;

            bool loops = false;
            for (int up = folder.parent; up >= 0 && !loops; up = visited[static_cast<size_t>(up)].parent)
                loops = visited[static_cast<size_t>(up)].identity == listing.identity;
            if (loops)
                continue;

            total += listing.file_bytes;
            if (listing.outcome == FolderScanner::Outcome::Failed)
                break; // the total reached so far stands

            const int self = static_cast<int>(visited.size());
            visited.push_back({listing.identity, folder.parent});
            const bool ends_with_separator = folder.path.endsWith('/');
            // Pushed in reverse, so they are visited in listing order.
            for (auto it = listing.folders.rbegin(); it != listing.folders.rend(); ++it) {
                QByteArray child = folder.path;
                if (!ends_with_separator)
                    child += '/';
                child += *it;
                pending.push_back({std::move(child), self});
            }
        }
    } catch (const std::exception&) {
        // Out of memory on a huge tree, say: the total reached so far stands.
    }
    return total;
}
