#pragma once

#include <QString>

namespace platform {

// Where per-user data lives. Every part of the program asks here, so the
// file manager and the terminal agree on one folder per application.
class UserFolders {
public:
    virtual ~UserFolders() = default;

    // The per-user application data folder for an author and application
    // name, e.g. ~/.local/share/QuillbarrowLLC/Dirscope. Not created here.
    virtual QString user_data_dir(const QString& author, const QString& application) const = 0;

    // The user's home folder.
    virtual QString home_dir() const = 0;

    static UserFolders& native();
};

// The user's own data folder: $XDG_DATA_HOME, else ~/.local/share. The
// per-user application folders and the home trash stand in it.
QString data_home();

// Shorthand for the current UserFolders service.
QString user_data_dir(const QString& author, const QString& application);
QString home_dir();

} // namespace platform
