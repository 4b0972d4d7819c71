#pragma once

#include <QString>

namespace platform {

// How the maker's version file names the operating system the program runs
// on: the member that holds its releases, and the system's name as the log
// texts give it.
struct ReleasePlatform {
    QString version_file_key;
    QString name;
};

ReleasePlatform release_platform();

} // namespace platform
