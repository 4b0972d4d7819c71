#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Writes archives member by member with any names, links and kinds a test
// wants, hostile ones included, straight through libarchive.
namespace archive_builder {

struct Member {
    enum class Kind { File, Folder, Symlink, HardLink, Fifo };
    QString name;
    Kind kind = Kind::File;
    QByteArray data;     // file contents
    QString link_target; // for links
    unsigned mode = 0644;
    qint64 mtime = 1700000000;
};

inline Member file(const QString& name, const QByteArray& data, unsigned mode = 0644)
{
    return Member{name, Member::Kind::File, data, QString(), mode};
}
inline Member folder(const QString& name)
{
    return Member{name, Member::Kind::Folder, QByteArray(), QString(), 0755};
}
inline Member symlink(const QString& name, const QString& target)
{
    return Member{name, Member::Kind::Symlink, QByteArray(), target, 0777};
}
inline Member hard_link(const QString& name, const QString& target)
{
    return Member{name, Member::Kind::HardLink, QByteArray(), target, 0644};
}

// A zip archive; `stored` keeps the data uncompressed so a test can find and
// damage it.
void write_zip(const QString& path, const QList<Member>& members, bool stored = false);

// The entry names of a zip archive in the order of its central directory.
QStringList zip_member_names(const QString& path);

// The member names of a tar archive in archive order, as stored.
QStringList tar_member_names(const QString& path);

// The compressions the archive library writes; Compress is compress's .Z.
enum class Compression { None, Gzip, Bzip2, Xz, Zstd, Lz4, Lzip, Compress };

// A pax tar archive, optionally compressed.
void write_tar(const QString& path, const QList<Member>& members, Compression compression = Compression::None);

// `data` as one compressed stream.
QByteArray compressed(const QByteArray& data, Compression compression);
inline QByteArray gzip(const QByteArray& data)
{
    return compressed(data, Compression::Gzip);
}

} // namespace archive_builder
