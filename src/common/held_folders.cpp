#include "common/held_folders.h"

#include "common/file_ops.h"
#include "common/named_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>

namespace fsops {

namespace {

// How many levels above a folder that is not held are looked for among the
// held ones, and held on the way down to it; as many levels below it are
// climbed from the folder asked for last. Enough for the trees archives are
// made of; it bounds what a name of thousands of levels costs to the
// length of that name.
constexpr int LEVELS_LOOKED_UP = 8;

const QByteArray DOT_DOT = QByteArrayLiteral("..");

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

const OpenFolder* HeldFolders::folder(const QByteArray& relative, Missing missing, QByteArray* in_the_way)
{
    if (relative.isEmpty())
        return &m_top;
    if (const auto found = m_held.find(relative); found != m_held.end()) {
        found->second.last_use = ++m_clock;
        return handed_out(relative, found->second.folder.get());
    }
    if (const OpenFolder* above_the_latest = climbed_to(relative))
        return handed_out(relative, above_the_latest);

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
        if (!next) {
            if (in_the_way)
                *in_the_way = relative.left(name_end);
            return nullptr;
        }
        const QByteArray reached = relative.left(name_end);
        note_entered(reached, *next);
        if (slash < 0)
            return handed_out(relative, take(relative, std::move(*next)));
        if (levels - level <= LEVELS_LOOKED_UP + 1) {
            here = take(reached, std::move(*next));
        } else {
            passing = std::move(*next);
            here = &*passing;
        }
        start = slash + 1;
    }
}

const OpenFolder* HeldFolders::handed_out(const QByteArray& relative, const OpenFolder* folder)
{
    m_latest = relative;
    return folder;
}

// The folder `relative` reached up from the folder handed out last, when
// that one lies a few levels below it and is still held: through ".." level
// by level, each level checked to be the folder entered at its name (a
// folder moved elsewhere meanwhile has its ".." elsewhere too). Null when
// it cannot be reached so; the way down from the top then checks anew.
const OpenFolder* HeldFolders::climbed_to(const QByteArray& relative)
{
    if (m_latest.size() <= relative.size() || !m_latest.startsWith(relative) || m_latest.at(relative.size()) != '/')
        return nullptr;
    if (std::count(m_latest.cbegin() + relative.size(), m_latest.cend(), '/') > LEVELS_LOOKED_UP)
        return nullptr;
    const auto latest = m_held.find(m_latest);
    if (latest == m_held.end())
        return nullptr;
    int here = latest->second.folder->fd();
    platform::UniqueFd passing; // a level climbed through but not held
    QByteArray above = m_latest;
    for (;;) {
        above.truncate(above.lastIndexOf('/'));
        const auto known = m_entered.find(above);
        if (known == m_entered.end())
            return nullptr;
        platform::UniqueFd fd(file_system().open_at(here, DOT_DOT, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
        struct stat st;
        if (!fd.valid() || file_system().status_at(fd.get(), QByteArray(), &st, AT_EMPTY_PATH) != 0
            || st.st_dev != known->second.device || st.st_ino != known->second.inode)
            return nullptr;
        if (above == relative)
            return take(relative, OpenFolder(std::move(fd), m_top.path_of(above)));
        passing = std::move(fd);
        here = passing.get();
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

void HeldFolders::note_entered(const QByteArray& relative, const OpenFolder& folder)
{
    struct stat st;
    if (file_system().status_at(folder.fd(), QByteArray(), &st, AT_EMPTY_PATH) != 0)
        throw Error::from_errno(errno, folder.path());
    m_entered[relative] = Identity{st.st_dev, st.st_ino};
}

void HeldFolders::let_go_of_oldest()
{
    const auto oldest = std::min_element(m_held.begin(), m_held.end(), [](const auto& a, const auto& b) {
        return a.second.last_use < b.second.last_use;
    });
    m_held.erase(oldest);
}

void write_whole_file(const OpenFolder& folder, const QByteArray& name, mode_t mode,
                      const std::function<void(int fd)>& write,
                      const std::function<void(const struct stat& replaced)>& before_replacing)
{
    PendingFile file(folder.fd(), folder.path_of(name));
    write(file.fd());
    if (file.place_new(name, mode))
        return;
    struct stat st;
    if (file_system().status_at(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A pipe or a device there is no file to replace: it stays.
        if (is_special_file(st))
            throw Error(EINVAL, not_a_regular_file(), folder.path_of(name));
        if (before_replacing)
            before_replacing(st);
    } else if (errno != ENOENT) {
        throw Error::from_errno(errno, folder.path_of(name));
    }
    // A folder there stays: the rename refuses it.
    file.place_replacing(name, mode);
}

} // namespace fsops
