#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The words that start the script file at `path` as an outside program
// (its own arguments follow them), given the file's extension in lower
// case (".sh", ".bat", ".cmd", ".ps1"); nothing when this system has no
// program that runs such a script.
std::optional<QStringList> script_launch_words(const QString& path, const QString& extension);

} // namespace platform
