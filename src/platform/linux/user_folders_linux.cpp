/*
 * Works out where a user's folders are from environment variables, the password database and the
 * user's user-dirs.dirs file. The free functions for the home folder, another user's home and an
 * application's data folder go through the service in place, while the data, config and temporary
 * folders are read from the environment here and fall back to fixed defaults. Those defaults start
 * from the free home_dir, so they follow the home folder that the service gives. Nothing is
 * cached, so a changed variable or file counts from the next call.
 */
#include "common/name_text.h"
#include "platform/environment_text.h"
#include "platform/file_descriptor.h"
#include "platform/service.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The folder the environment variable `name` holds, as its bytes. Nothing
// when it is unset or empty, or (as the XDG rules say) not absolute.
std::optional<QString> absolute_folder_from(const char* name)
{
    const QString folder = environment_text(name);
    if (!folder.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return folder;
}

class LinuxUserFolders final : public UserFolders {
public:
    QString user_data_dir(const QString& author, const QString& application) const override
    {
        // This is the free data_home, so XDG_DATA_HOME moves this folder too.
        return data_home() + QLatin1Char('/') + author + QLatin1Char('/') + application;
    }

    QString home_dir() const override
    {
        // As Qt reads it, though byte for byte: the root stands in for an
        // empty HOME.
        const QByteArray bytes = qgetenv("HOME");
        return bytes.isEmpty() ? QDir::rootPath() : QDir::cleanPath(fsops::decode(bytes));
    }

    std::optional<QString> home_of(const QString& name) const override
    {
        // No user's name holds a NUL.
        if (name.contains(QChar(u'\0')))
            return std::nullopt;
        const QByteArray bytes = fsops::encode(name);
        const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // When the system suggests no size (-1), the buffer starts at 1024 bytes and doubles on
        // each ERANGE; at MAX_ENTRY_SIZE or above it grows no more and the user counts as not
        // found.
        std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 1024);
        passwd entry {};
        passwd* found = nullptr;
        // An entry larger than the suggested buffer asks for a larger one.
        while (::getpwnam_r(bytes.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
               && buffer.size() < MAX_ENTRY_SIZE)
            buffer.resize(buffer.size() * 2);
        if (!found)
            return std::nullopt;
        // The entry's strings lie inside the buffer, so the folder is copied out before the buffer
        // goes.
        return fsops::decode(QByteArray(entry.pw_dir));
    }

private:
    static constexpr std::size_t MAX_ENTRY_SIZE = 1 << 20;
};

// The bytes of the regular file at `path`; nothing when there is none.
std::optional<QByteArray> regular_file_bytes(const QString& path)
{
    // Without O_NONBLOCK, opening a FIFO at this path would wait for a writer; the check on the
    // opened descriptor then turns away whatever is not a regular file.
    const UniqueFd fd(::open(fsops::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QFile file;
    // The descriptor stays owned by `fd`, so QFile must not close it as well.
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    return file.readAll();
}

// A value of user-dirs.dirs: a double-quoted shell word, "$HOME" or an
// absolute path, with backslashes escaping the next character.
std::optional<QString> user_dir_value(const QByteArray& quoted, const QString& home)
{
    if (quoted.size() < 2 || !quoted.startsWith('"') || !quoted.endsWith('"'))
        return std::nullopt;
    QByteArray bytes;
    const QByteArray inner = quoted.mid(1, quoted.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        // The backslash is dropped and the next character taken as it is, so a\"b gives a"b; a
        // backslash at the very end has nothing to escape and is kept.
        if (inner.at(i) == '\\' && i + 1 < inner.size())
            ++i;
        bytes.append(inner.at(i));
    }
    // No folder's name holds a NUL.
    if (bytes.contains('\0'))
        return std::nullopt;
    if (bytes == "$HOME")
        return home;
    // Dropping five bytes leaves the slash in place: "$HOME/Music" with the home /home/ann gives
    // /home/ann/Music. A name that merely starts alike, such as "$HOMES", matches no form and
    // yields nothing.
    if (bytes.startsWith("$HOME/"))
        return home + fsops::decode(bytes.mid(5));
    if (bytes.startsWith('/'))
        return fsops::decode(bytes);
    return std::nullopt;
}

} // namespace

QString data_home()
{
    return absolute_folder_from("XDG_DATA_HOME").value_or(home_dir() + QStringLiteral("/.local/share"));
}

QString config_home()
{
    return absolute_folder_from("XDG_CONFIG_HOME").value_or(home_dir() + QStringLiteral("/.config"));
}

QString temp_dir()
{
    const QString folder = environment_text("TMPDIR");
    // Unlike the XDG folders, a relative TMPDIR is accepted; cleaning turns "/var/tmp/" into
    // "/var/tmp".
    return folder.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(folder);
}

QString named_folder(NamedFolder which)
{
    // Both tables are indexed by the value of NamedFolder, so their order must match its
    // enumerators, and a new one needs an entry in each.
    static const char* const keys[] = {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "PICTURES"};
    static const char* const fallbacks[] = {"Desktop", "Documents", "Downloads", "Pictures"};
    const auto index = static_cast<std::size_t>(which);
    const QString home = home_dir();
    const QByteArray key = QByteArrayLiteral("XDG_") + keys[index] + QByteArrayLiteral("_DIR");
    const std::optional<QByteArray> text = regular_file_bytes(config_home() + QStringLiteral("/user-dirs.dirs"));
    std::optional<QString> found;
    // A missing file becomes one empty line, which has no "=" and is skipped, leaving the
    // fallback.
    for (const QByteArray& line : text.value_or(QByteArray()).split('\n')) {
        const QByteArray entry = line.trimmed();
        const qsizetype equals = entry.indexOf('=');
        if (entry.startsWith('#') || equals < 0 || entry.left(equals).trimmed() != key)
            continue;
        // The last usable line for the key wins; a later malformed one does not undo an earlier
        // good value.
        if (const std::optional<QString> value = user_dir_value(entry.mid(equals + 1).trimmed(), home))
            found = value;
    }
    return found.value_or(home + QLatin1Char('/') + QLatin1String(fallbacks[index]));
}

UserFolders& UserFolders::native()
{
    static LinuxUserFolders folders;
    return folders;
}

QString user_data_dir(const QString& author, const QString& application)
{
    return service<UserFolders>().user_data_dir(author, application);
}

QString home_dir()
{
    return service<UserFolders>().home_dir();
}

std::optional<QString> home_of(const QString& name)
{
    return service<UserFolders>().home_of(name);
}

QString expand_user(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype end_of_name = path.indexOf(QLatin1Char('/'));
    // For "~ann/docs" the slash is at 4, so the name is the 3 characters "ann" and the rest is
    // "/docs"; without a slash, -1 takes everything after the tilde.
    const QString name = path.mid(1, end_of_name < 0 ? -1 : end_of_name - 1);
    const QString rest = end_of_name < 0 ? QString() : path.mid(end_of_name);
    if (name.isEmpty())
        return home_dir() + rest;
    const std::optional<QString> home = home_of(name);
    // A user who cannot be found leaves the path as typed, tilde included.
    return home ? *home + rest : path;
}

} // namespace platform
