#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace platform {

// Identifies one folder on the machine, whatever path leads to it.
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// Lists one folder for the folder-size walk: the lengths of its files summed
// and the names of its sub-folders. Symbolic links are neither counted nor
// listed, so a walk built on this never leaves the tree it started in.
class FolderScanner {
public:
    enum class Outcome {
        Listed,     // the folder was read to its end
        CannotList, // missing, not a folder, a link where none is followed, access denied
        Failed,     // reading stopped part way; what was read so far is in the listing
    };

    struct Listing {
        Outcome outcome = Outcome::CannotList;
        FolderIdentity identity;
        // Lengths (not disk usage) of every entry that is neither a folder
        // nor a symbolic link. Files whose length cannot be read count nothing.
        qint64 file_bytes = 0;
        // Names of the sub-folders, links to folders left out.
        std::vector<QByteArray> folders;
        QString error;
    };

    virtual ~FolderScanner() = default;

    // `path` is in the file system's own encoding (QFile::encodeName), so
    // names that are not valid text still lead back to their folder. With
    // `follow_link` false a path whose last component is a link is not listed.
    virtual Listing list_folder(const QByteArray& path, bool follow_link) const = 0;

    static FolderScanner& native();
};

} // namespace platform
