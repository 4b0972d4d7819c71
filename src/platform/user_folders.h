#pragma once

#include <QString>

#include <optional>

namespace platform {

// Where per-user data lives. Every part of the program asks here, so the
// file manager and the terminal agree on one folder per application.
//
// The folders come from the environment (HOME, XDG_DATA_HOME, ...) as the
// bytes it holds, read through the program's own conversion of names
// (common/name_text.h): a home folder whose name is not UTF-8 is that
// folder, never the one Qt's conversion would make of it.
class UserFolders {
public:
    virtual ~UserFolders() = default;

    // The per-user application data folder for an author and application
    // name, e.g. ~/.local/share/QuillbarrowLLC/Dirscope. Not created here.
    virtual QString user_data_dir(const QString& author, const QString& application) const = 0;

    // The user's home folder.
    virtual QString home_dir() const = 0;

    // The home folder of the user `name` as the system's user database
    // holds it; nothing when the database knows no such user.
    virtual std::optional<QString> home_of(const QString& name) const = 0;

    static UserFolders& native();
};

// The user's own data folder: $XDG_DATA_HOME, else ~/.local/share. The
// per-user application folders and the home trash stand in it.
QString data_home();

// The user's own configuration folder: $XDG_CONFIG_HOME, else ~/.config.
// The settings files stand in it.
QString config_home();

// The folder for temporary files: $TMPDIR, else /tmp, by its bytes (Qt's
// QDir::tempPath would name the twin of a folder whose name is not UTF-8).
QString temp_dir();

// The user's named folders, as the file "user-dirs.dirs" in the
// configuration folder names them, else the folder of that name in the home
// folder ("Desktop", "Documents", "Downloads", "Pictures").
enum class NamedFolder { Desktop, Documents, Downloads, Pictures };
QString named_folder(NamedFolder which);

// Shorthand for the current UserFolders service.
QString user_data_dir(const QString& author, const QString& application);
QString home_dir();
std::optional<QString> home_of(const QString& name);

// A path that begins with a home reference, read as a shell reads one: "~"
// alone or before a "/" stands for the user's home folder, "~name" for the
// home folder of the user `name` (home_of). A name that no user has, and
// any other path, leave the path as it is.
QString expand_user(const QString& path);

} // namespace platform
