#include "common/atomic_write.h"

#include <QSaveFile>

std::optional<QString> write_file_atomically(const QString& path, const QByteArray& bytes)
{
    // Unbuffered, with every write checked: a buffered QSaveFile flushes at
    // commit and can report success after a short write, which would put a
    // cut-off file in place of the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return file.errorString();
        done += written;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
