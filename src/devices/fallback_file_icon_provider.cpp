/*
 * Passes each icon request to Qt's own provider first and replaces a null answer with one of two
 * pictures loaded in the constructor.
 */
#include "devices/fallback_file_icon_provider.h"

#include "common/resource_path.h"

#include <QFileInfo>

namespace {

QIcon load_asset_icon(const char* file)
{
    return QIcon(resource_path(asset_relative_path({"assets", "icons", file})));
}

} // namespace

FallbackFileIconProvider::FallbackFileIconProvider()
    : m_folder(load_asset_icon("folder.png"))
    , m_file(load_asset_icon("file.png"))
{
}

FallbackFileIconProvider& FallbackFileIconProvider::shared()
{
    static auto* provider = new FallbackFileIconProvider;
    return *provider;
}

QIcon FallbackFileIconProvider::icon(IconType type) const
{
    QIcon themed = QFileIconProvider::icon(type);
    if (!themed.isNull())
        return themed;
    // Every type other than File, drives and the trash can included, gets the folder picture.
    return type == File ? m_file : m_folder;
}

QIcon FallbackFileIconProvider::icon(const QFileInfo& info) const
{
    QIcon themed = QFileIconProvider::icon(info);
    if (!themed.isNull())
        return themed;
    // A path that does not exist is no directory, so it gets the file picture.
    return info.isDir() ? m_folder : m_file;
}
