#pragma once

#include <QString>

// Full path of one of the program's assets, given its path relative to the
// program folder (e.g. "assets/icons/icon.png"). The assets lie beside the
// executable. Never checks that the file exists: callers decide what a
// missing asset means.
QString resource_path(const QString& relative_path);

// Joins path parts with the platform's separator: asset_relative_path({"assets",
// "icons", "icon.png"}) gives "assets/icons/icon.png".
QString asset_relative_path(std::initializer_list<const char*> parts);
