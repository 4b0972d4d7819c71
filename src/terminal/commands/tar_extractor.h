#pragma once

#include "common/archives.h"
#include "common/held_folders.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>

// Extracts the members of a tar archive into one folder, testing each just
// before it is written: nothing lands outside the folder, no link made
// leads out of it, and an existing entry is replaced only by something
// complete (a file whose data was read whole, a link that was made).
// Files and folders with plain names (no "." or ".." part) go through the
// folders held open below the destination, each checked once, when it is
// entered; a member whose way leads through a symbolic link, and every
// link member, is checked by its path, links on the way followed.
class TarExtractor {
public:
    explicit TarExtractor(const QString& destination);

    // Throws archives::ArchiveError for a member the tests refuse, and what
    // writing it throws.
    void extract(archives::TarReader& reader, const archives::TarMember& member);

    // Checks the links made and gives the folders their times, last, so
    // that their contents do not change them again.
    void finish();

    // Each link was inside when it was made, but a later member can change
    // a link on its way ("a -> b/..", then "b" replaced by "b -> ../.."), so
    // every symbolic link this extraction made is followed again at its end;
    // one that now leads out is removed. Throws for the first one.
    void remove_links_leading_out();

private:
    using MakeEntry = std::function<int(const QByteArray& path)>;

    bool extract_through_held_folders(archives::TarReader& reader, const archives::TarMember& member);
    fsops::HeldFolders& held_folders();
    void forget_held_folders_at(const QString& target);

    QString checked_target(const archives::TarMember& member) const;
    QString checked_link_source(const archives::TarMember& member, const QString& target) const;
    void refuse_link_leading_out(const archives::TarMember& member, const QString& link_place,
                                 const QString& text) const;
    bool inside(const QString& real) const;
    QByteArray below_destination(const QString& real) const;

    void write_file(archives::TarReader& reader, const archives::TarMember& member, const QString& target);
    void make_link(const archives::TarMember& member, const QString& target, const QString& source,
                   const MakeEntry& make);
    void copy_made_entry(const archives::TarMember& member, const QString& source, const QString& target);

    // A folder member, to be given its time at the end: through the folder
    // held at `held` below the destination when it was made there.
    struct FolderTime {
        QString path;
        std::optional<QByteArray> held;
        qint64 mtime = 0;
    };

    QString m_destination;
    QString m_real_destination;
    QString m_inside_prefix; // what the real paths inside begin with
    std::optional<fsops::HeldFolders> m_held;
    QList<FolderTime> m_folders;
    QSet<QByteArray> m_written_files; // below the destination
    QMap<QString, QString> m_links; // the symbolic links made: path, member name
};
