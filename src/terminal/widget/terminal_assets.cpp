#include "terminal/widget/terminal_assets.h"

#include "common/paths.h"
#include "common/resource_path.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace terminal {
namespace {

QString executable_dir()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                        : paths::absolute(QStringLiteral("."));
}

bool holds_assets(const QString& folder)
{
    // Any entry named "assets" counts; what it holds is not looked at.
    return QFileInfo::exists(paths::join(folder, QStringLiteral("assets")));
}

} // namespace

QString package_dir()
{
    return paths::join(executable_dir(), QStringLiteral("terminal"));
}

QString resource_path_from(const QString& executable_folder, const QString& package_folder,
                           const QString& relative_path)
{
    // The program never ships as a self-unpacking single file, so there is
    // no unpack folder to look in first.
    if (holds_assets(executable_folder))
        return paths::join(executable_folder, relative_path);
    if (holds_assets(package_folder))
        return paths::join(package_folder, relative_path);
    const QString sibling =
        paths::join(paths::join(paths::dirname(package_folder), QStringLiteral("dirscope")), relative_path);
    if (QFileInfo::exists(sibling))
        return sibling;
    return paths::join(package_folder, relative_path);
}

QString resource_path(const QString& relative_path)
{
    return resource_path_from(executable_dir(), package_dir(), relative_path);
}

QString asset_path(std::initializer_list<const char*> parts)
{
    return terminal::resource_path(asset_relative_path(parts));
}

} // namespace terminal
