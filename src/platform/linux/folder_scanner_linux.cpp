/*
 * Reads one folder without descending into it: names of subfolders are collected, the lengths of
 * other entries are summed, and links are skipped. One descriptor serves the identity, the listing
 * and the status calls, so they all concern the same folder even if its path is renamed meanwhile.
 */
#include "platform/folder_scanner.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class LinuxFolderScanner final : public FolderScanner {
public:
    Listing list_folder(const QByteArray& path, bool follow_link) const override
    {
        Listing listing;
        // O_NOFOLLOW refuses a link only as the last part of the path; links further up are still
        // followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
        const int fd = ::open(path.constData(), flags);
        if (fd < 0)
            return listing;
        struct stat self {};
        if (::fstat(fd, &self) != 0) {
            ::close(fd);
            return listing;
        }
        listing.identity = {static_cast<quint64>(self.st_dev), static_cast<quint64>(self.st_ino)};
        // From here the stream owns the descriptor, and closedir closes it too; only a failed
        // fdopendir leaves it to be closed by hand.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return listing;
        }

        listing.outcome = Outcome::Listed;
        for (;;) {
            // readdir returns null both at the end and on an error, so only an errno cleared
            // beforehand tells them apart.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0) {
                    listing.outcome = Outcome::Failed;
                    listing.error = QString::fromLocal8Bit(std::strerror(errno));
                }
                break;
            }
            if (is_dot_or_dot_dot(entry->d_name))
                continue;
            // The entry's type from the listing saves a status call for
            // links and folders; files need one for their length anyway.
            if (entry->d_type == DT_LNK)
                continue;
            if (entry->d_type == DT_DIR) {
                listing.folders.emplace_back(entry->d_name);
                continue;
            }
            // Reached also by folders and links on file systems that report no entry type, hence
            // the two checks below.
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // vanished or unreadable: counts nothing
            if (S_ISLNK(st.st_mode))
                continue;
            if (S_ISDIR(st.st_mode)) {
                listing.folders.emplace_back(entry->d_name);
                continue;
            }
            listing.file_bytes += static_cast<qint64>(st.st_size);
        }
        ::closedir(dir);
        return listing;
    }
};

} // namespace

FolderScanner& FolderScanner::native()
{
    static LinuxFolderScanner scanner;
    return scanner;
}

} // namespace platform
