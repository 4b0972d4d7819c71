#pragma once

#include "common/file_ops.h"
#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Trees deeper than the longest path the system takes (PATH_MAX), made,
// measured and removed folder by folder through descriptors, since no path
// reaches their depths.
namespace deep_tree {

// The name of each level's folder: five bytes a level, so 1,000 levels pass
// PATH_MAX.
inline const QByteArray LEVEL = QByteArrayLiteral("deep");

// "deep/deep/..." `levels` times, the member names of such a tree.
inline QString levels_path(int levels)
{
    QString path;
    for (int level = 0; level < levels; ++level)
        path += QString::fromLatin1(LEVEL) + QLatin1Char('/');
    path.chop(1);
    return path;
}

// `levels` folders LEVEL below `top`, one in the other, and in the last the
// file "f" holding `data`. False when it cannot be made.
inline bool make(const QString& top, int levels, const QByteArray& data)
{
    platform::UniqueFd here(::open(fsops::encode(top).constData(), O_RDONLY | O_DIRECTORY));
    for (int level = 0; here.valid() && level < levels; ++level) {
        ::mkdirat(here.get(), LEVEL.constData(), 0755);
        here = platform::UniqueFd(::openat(here.get(), LEVEL.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    }
    if (!here.valid())
        return false;
    platform::UniqueFd file(::openat(here.get(), "f", O_WRONLY | O_CREAT | O_EXCL, 0644));
    return file.valid() && ::write(file.get(), data.constData(), size_t(data.size())) == data.size();
}

// How many folders LEVEL stand one in the other below `top`, each a folder
// itself, and what the file "f" in the last holds (empty when it is
// missing). Every level holds nothing else.
struct Measure {
    int levels = 0;
    QByteArray bottom;
    bool only_the_chain = true;
};

inline Measure measure(const QString& top)
{
    Measure found;
    platform::UniqueFd here(::open(fsops::encode(top).constData(), O_RDONLY | O_DIRECTORY));
    for (;;) {
        platform::UniqueFd next(::openat(here.get(), LEVEL.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (!next.valid())
            break;
        struct stat st;
        if (::fstatat(here.get(), "f", &st, AT_SYMLINK_NOFOLLOW) == 0)
            found.only_the_chain = false;
        here = std::move(next);
        ++found.levels;
    }
    platform::UniqueFd file(::openat(here.get(), "f", O_RDONLY | O_NOFOLLOW));
    char buffer[256];
    for (ssize_t got; file.valid() && (got = ::read(file.get(), buffer, sizeof buffer)) > 0;)
        found.bottom.append(buffer, got);
    return found;
}

// Removes such a tree at `path`, folder by folder.
inline void remove(const QString& path)
{
    try {
        fsops::remove_tree(path);
    } catch (const fsops::Error&) {
    }
}

} // namespace deep_tree
