/*
 * Turns typed or stored folder text into full paths. Device folders are resolved by borrowing the
 * rules for "/" paths and putting the prefix back afterwards.
 */
#include "views/operations/folder_text.h"

#include "common/paths.h"

namespace folder_text {

namespace {

const QString DEVICE_PREFIX = QStringLiteral("wpd://");

} // namespace

bool is_device_path(const QString& text)
{
    return text.startsWith(DEVICE_PREFIX);
}

QString full_path(const QString& text, const QString& shown)
{
    if (is_device_path(text))
        return text;
    if (!paths::is_absolute(text) && is_device_path(shown)) {
        // Read as a path below "/", whose first part is the device's name.
        const QString folder = paths::normalize(paths::SEPARATOR + shown.mid(DEVICE_PREFIX.size()));
        const QString device = paths::SEPARATOR + folder.section(paths::SEPARATOR, 1, 1);
        const QString inside = paths::normalize(folder + paths::SEPARATOR + text);
        // The device is a bare "/" when the shown folder names none.
        if (device == paths::SEPARATOR || !paths::is_same_or_inside(inside, device))
            return QString();
        return DEVICE_PREFIX + inside.mid(1);
    }
    return paths::normalize(paths::join(shown, text));
}

QString as_full_path(const QString& text, const QString& shown)
{
    if (paths::is_absolute(text) || is_device_path(text))
        return text;
    return full_path(text, shown);
}

} // namespace folder_text
