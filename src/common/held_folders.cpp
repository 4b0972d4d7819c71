#include "common/held_folders.h"

#include "common/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace fsops {

namespace {

// How many levels above a folder that is not held are looked for among the
// held ones, and held on the way down to it. Enough for the trees archives
// are made of; it bounds what a name of thousands of levels costs to the
// length of that name.
constexpr int LEVELS_LOOKED_UP = 8;

// The folder `name` of `parent`, entered without following a link and made
// first when it is missing and `missing` says so. Nothing when it is a
// link or no folder, or missing and left so.
std::optional<OpenFolder> entered(const OpenFolder& parent, const QByteArray& name, HeldFolders::Missing missing)
{
    for (bool made = false;; made = true) {
        try {
            return parent.open_folder(name);
        } catch (const Error& error) {
            if (error.code() == ELOOP || error.code() == ENOTDIR)
                return std::nullopt;
            if (error.code() != ENOENT || made)
                throw;
            if (missing == HeldFolders::Missing::Leave)
                return std::nullopt;
        }
        // Made by someone else meanwhile is as good: it is entered as any.
        if (file_system().make_dir_at(parent.fd(), name, 0777) != 0 && errno != EEXIST)
            throw Error::from_errno(errno, parent.path_of(name));
    }
}

} // namespace

HeldFolders::HeldFolders(OpenFolder top, qsizetype bound)
    : m_top(std::move(top))
    , m_bound(std::size_t(std::max<qsizetype>(1, bound)))
{
}

HeldFolders::~HeldFolders() = default;

const OpenFolder* HeldFolders::folder(const QByteArray& relative, Missing missing)
{
    if (relative.isEmpty())
        return &m_top;
    if (const auto found = m_held.find(relative); found != m_held.end()) {
        found->second.last_use = ++m_clock;
        return found->second.folder.get();
    }

    // The nearest folder above it that is held, else the top.
    const OpenFolder* here = &m_top;
    qsizetype start = 0; // of the names still to enter
    qsizetype end = relative.size();
    for (int level = 0; level < LEVELS_LOOKED_UP; ++level) {
        end = relative.lastIndexOf('/', end - 1);
        if (end <= 0)
            break;
        if (const auto found = m_held.find(relative.left(end)); found != m_held.end()) {
            found->second.last_use = ++m_clock;
            here = found->second.folder.get();
            start = end + 1;
            break;
        }
    }

    // Down from there, one name at a time; only the last levels are held.
    const qsizetype levels = std::count(relative.cbegin() + start, relative.cend(), '/') + 1;
    std::optional<OpenFolder> passing; // a level entered but not held
    for (qsizetype level = 0;; ++level) {
        const qsizetype slash = relative.indexOf('/', start);
        const qsizetype name_end = slash < 0 ? relative.size() : slash;
        std::optional<OpenFolder> next = entered(*here, relative.mid(start, name_end - start), missing);
        if (!next)
            return nullptr;
        if (slash < 0)
            return take(relative, std::move(*next));
        if (levels - level <= LEVELS_LOOKED_UP + 1) {
            here = take(relative.left(name_end), std::move(*next));
        } else {
            passing = std::move(*next);
            here = &*passing;
        }
        start = slash + 1;
    }
}

void HeldFolders::forget(const QByteArray& relative)
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        const QByteArray& key = it->first;
        const bool below = relative.isEmpty() || key == relative
            || (key.startsWith(relative) && key.at(relative.size()) == '/');
        it = below ? m_held.erase(it) : std::next(it);
    }
}

const OpenFolder* HeldFolders::take(const QByteArray& relative, OpenFolder folder)
{
    Held& held = m_held[relative];
    held.folder = std::make_unique<OpenFolder>(std::move(folder));
    held.last_use = ++m_clock;
    const OpenFolder* taken = held.folder.get();
    while (m_held.size() > m_bound)
        let_go_of_oldest();
    return taken;
}

void HeldFolders::let_go_of_oldest()
{
    const auto oldest = std::min_element(m_held.begin(), m_held.end(), [](const auto& a, const auto& b) {
        return a.second.last_use < b.second.last_use;
    });
    m_held.erase(oldest);
}

} // namespace fsops
