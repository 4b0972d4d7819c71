#pragma once

#include <QString>

#include <initializer_list>

// Where the terminal finds its own assets (fonts and icons under a folder
// named "assets"). The layouts are tried in turn: the program's folder,
// the terminal's package folder inside it, and a development layout in
// which the terminal borrows the file manager's assets from the sibling
// folder "dirscope".
namespace terminal {

// The terminal's package folder: the folder "terminal" inside the
// program's folder.
QString package_dir();

// The full path of an asset, given its path relative to the asset root
// (e.g. "assets/icons/icon.png"). Always returns a path, which may not
// exist.
QString resource_path(const QString& relative_path);

// The same lookup from given folders.
QString resource_path_from(const QString& executable_dir, const QString& package_folder,
                           const QString& relative_path);

// resource_path of the parts joined with the platform's separator.
QString asset_path(std::initializer_list<const char*> parts);

} // namespace terminal
