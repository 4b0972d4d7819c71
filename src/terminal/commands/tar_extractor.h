#pragma once

#include "common/archives.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

#include <sys/types.h>

#include <functional>

// Extracts the members of a tar archive into one folder, testing each just
// before it is written: nothing lands outside the folder, no link made
// leads out of it, and an existing entry is replaced only by something
// complete (a file whose data was read whole, a link that was made).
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

    QString checked_target(const archives::TarMember& member) const;
    QString checked_link_source(const archives::TarMember& member, const QString& target) const;
    void refuse_link_leading_out(const archives::TarMember& member, const QString& link_place,
                                 const QString& text) const;
    bool inside(const QString& real) const;

    void write_file(archives::TarReader& reader, const archives::TarMember& member, const QString& target);
    void make_link(const archives::TarMember& member, const QString& target, const QString& source,
                   const MakeEntry& make);
    void copy_made_entry(const archives::TarMember& member, const QString& source, const QString& target);

    QString m_destination;
    QString m_real_destination;
    QList<QPair<QString, qint64>> m_folders;
    QSet<QString> m_written_files;
    QMap<QString, QString> m_links; // the symbolic links made: path, member name
};
