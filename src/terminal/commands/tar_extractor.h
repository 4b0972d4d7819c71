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
// Every member is made through the folders held open below the
// destination: each name on its way is entered from the folder above it
// without following a link, so a symbolic link met where a folder must be
// stops that member, whoever put it there, and no member is ever checked
// by its path and then written by it. A name with a ".." part is refused.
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
    // Where a member goes: the folder below the destination that holds it
    // ("" for the destination itself) and its own name there (empty for
    // the destination itself).
    struct Place {
        QByteArray folder;
        QByteArray name;
        QByteArray relative() const;
    };
    using MakeEntry = std::function<int(const QByteArray& temp_name)>;

    Place checked_place(const archives::TarMember& member) const;
    const fsops::OpenFolder& folder_on_the_way(const archives::TarMember& member, const Place& place);
    [[noreturn]] void refuse_blocked_way(const archives::TarMember& member, const QByteArray& relative,
                                         const QByteArray& in_the_way);

    void extract_folder(const archives::TarMember& member, const Place& place);
    void write_file(archives::TarReader& reader, const archives::TarMember& member, const Place& place);
    void make_symbolic_link(const archives::TarMember& member, const Place& place);
    void make_hard_link(const archives::TarMember& member, const Place& place);
    bool make_link(const fsops::OpenFolder& folder, const Place& place, const MakeEntry& make);
    void copy_made_entry(const archives::TarMember& member, const QByteArray& source, const Place& place);

    QByteArray checked_hard_link_source(const archives::TarMember& member, const Place& place);
    std::optional<QByteArray> followed_inside(QByteArray from, const QByteArray& text, QString* outside);
    std::optional<QByteArray> resolved_by_path(const QString& start, const QList<QByteArray>& rest,
                                               QString* outside) const;
    std::optional<QByteArray> symbolic_link_text(const QByteArray& relative);

    QString shown_path(const QByteArray& relative) const;
    bool inside(const QString& real) const;

    fsops::HeldFolders& held_folders();
    fsops::HeldFolders& looked_through();

    QString m_real_destination;
    QString m_inside_prefix; // what the real paths inside begin with
    // The folders entries are made in, and apart from them the folders
    // where links are followed to find where they lead, so that following
    // one never lets go of a folder a member is being made in.
    std::optional<fsops::HeldFolders> m_held;
    std::optional<fsops::HeldFolders> m_looked_through;
    // The folder members, to be given their times at the end.
    QList<QPair<QByteArray, qint64>> m_folders;
    QSet<QByteArray> m_written_files; // below the destination
    QMap<QByteArray, QString> m_links; // the symbolic links made: place, member name
};
