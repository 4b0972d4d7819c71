/*
 * Builds a trash record as bytes, percent-encoding the path so that it stays on one line.
 */
#include "platform/linux/trash_info.h"

namespace platform::trash_info {

QByteArray encoded_path(const QByteArray& path)
{
    // With "/" left out of the encoding, "/a b%" becomes "/a%20b%25".
    return path.toPercentEncoding(QByteArrayLiteral("/"));
}

QByteArray record(const QByteArray& path, const QDateTime& when)
{
    return QByteArrayLiteral("[Trash Info]\nPath=") + encoded_path(path) + QByteArrayLiteral("\nDeletionDate=")
        + when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + '\n';
}

} // namespace platform::trash_info
