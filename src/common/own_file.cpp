#include "common/own_file.h"

#include "common/file_ops.h"
#include "common/log.h"
#include "common/name_text.h"
#include "common/named_file.h"
#include "platform/file_descriptor.h"
#include "platform/qt_file_names.h"
#include "platform/user_folders.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace own_file {
namespace {

struct Found {
    Kind kind = Kind::Missing;
    // Which thing it is, so that one thing is warned about once.
    QString identity;
    bool null_device = false;
};

Found look_at(const QString& path)
{
    struct stat info {};
    // A path that cannot be looked at cannot be opened either; the reader
    // meets that at once.
    if (path.isEmpty() || ::stat(fsops::encode(path).constData(), &info) != 0)
        return {};
    const QString identity = QString::number(info.st_dev) + QLatin1Char(':') + QString::number(info.st_ino);
    if (S_ISREG(info.st_mode))
        return {Kind::Regular, identity};
    if (S_ISDIR(info.st_mode))
        return {Kind::Folder, identity};
    return {Kind::Other, identity, fsops::is_null_device(info)};
}

// The file Qt's own store for this organisation and application uses.
QString settings_file(const QString& organisation, const QString& application)
{
    return platform::config_home() + QLatin1Char('/') + organisation + QLatin1Char('/') + application
        + QStringLiteral(".conf");
}

// A private folder for this run's settings, made in the folder for
// temporary files by its bytes and removed when the program ends.
class StandInFolder {
public:
    StandInFolder()
    {
        try {
            m_path = fsops::make_temporary_folder(QStringLiteral("dirscope-"));
        } catch (const fsops::Error&) {
            return;
        }
        // The settings store reaches its file through Qt's conversion of
        // names, which cannot name a folder whose name is not UTF-8: it
        // reaches such a folder through a descriptor held on it.
        if (!platform::qt_reaches(m_path)) {
            m_held = platform::UniqueFd(::open(fsops::encode(m_path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (m_held.valid() && ::access("/proc/self/fd", X_OK) == 0)
                m_reached = QStringLiteral("/proc/self/fd/") + QString::number(m_held.get());
            return;
        }
        m_reached = m_path;
    }
    ~StandInFolder()
    {
        if (m_path.isEmpty())
            return;
        try {
            fsops::remove_tree(m_path);
        } catch (const fsops::Error&) {
        }
    }
    StandInFolder(const StandInFolder&) = delete;
    StandInFolder& operator=(const StandInFolder&) = delete;

    // The folder as the settings store can reach it; empty when there is
    // none.
    const QString& reached() const { return m_reached; }

private:
    QString m_path;
    platform::UniqueFd m_held;
    QString m_reached;
};

// Where this run keeps the settings of `application` instead.
QString stand_in_file(const QString& application)
{
    static const StandInFolder folder;
    // Without a private folder, a file below something that is never a
    // folder: nothing is read, and every write fails.
    if (folder.reached().isEmpty())
        return QStringLiteral("/dev/null/") + application + QStringLiteral(".conf");
    return folder.reached() + QLatin1Char('/') + application + QStringLiteral(".conf");
}

// True the first time the thing `identity` at `path` is seen.
bool first_sight(const QString& path, const QString& identity)
{
    static QMutex mutex;
    static QSet<QString> seen;
    const QMutexLocker lock(&mutex);
    const QString key = identity + QLatin1Char(' ') + path;
    if (seen.contains(key))
        return false;
    seen.insert(key);
    return true;
}

} // namespace

Kind kind(const QString& path)
{
    return look_at(path).kind;
}

void warn_skipped(const QString& path)
{
    dlog::warning(QStringLiteral("Not a regular file, skipping: ") + path);
}

bool may_read(const QString& path)
{
    if (kind(path) != Kind::Other)
        return true;
    warn_skipped(path);
    return false;
}

bool is_null_device(const QString& path)
{
    return look_at(path).null_device;
}

bool may_write(const QString& path)
{
    const Kind found = kind(path);
    return found == Kind::Missing || found == Kind::Regular;
}

QSettings* open_settings(const QString& organisation, const QString& application, QObject* parent)
{
    const QString path = settings_file(organisation, application);
    // The store reads and writes its file through Qt's conversion of names,
    // which turns a folder name that is not UTF-8 into another folder's.
    if (!platform::qt_reaches(path)) {
        if (first_sight(path, QStringLiteral("not UTF-8")))
            dlog::warning(QStringLiteral("Settings are kept for this run only: the settings store cannot reach a "
                                         "folder whose name is not UTF-8: ")
                          + path);
        return new QSettings(stand_in_file(application), QSettings::IniFormat, parent);
    }
    const Found found = look_at(path);
    if (found.kind == Kind::Missing || found.kind == Kind::Regular)
        return new QSettings(path, QSettings::IniFormat, parent);
    if (!found.null_device && first_sight(path, found.identity))
        warn_skipped(path);
    return new QSettings(stand_in_file(application), QSettings::IniFormat, parent);
}

std::optional<QString> save(const QString& path, const QByteArray& bytes)
{
    const QString target = fsops::real_path(path);
    const std::optional<struct stat> existing = fsops::status(target);
    const mode_t mode = existing && S_ISREG(existing->st_mode) ? existing->st_mode & 07777 : 0666 & ~fsops::current_umask();
    try {
        fsops::write_replacing(target, mode, bytes);
    } catch (const fsops::Error& error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace own_file
