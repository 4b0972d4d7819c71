/*
 * Finds an icon by its file name and puts it on a button in a normal and a faded form, or puts
 * text there when no picture can be loaded.
 */
#include "views/widgets/asset_icons.h"

#include "common/resource_path.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace asset_icons {

namespace {

constexpr qreal DISABLED_OPACITY = 0.3;

QPixmap faded(const QPixmap& picture)
{
    QPixmap result(picture.size());
    // A new pixmap starts with undefined pixels, which would show through the faded drawing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(DISABLED_OPACITY);
    painter.drawPixmap(0, 0, picture);
    return result;
}

} // namespace

QString path(const char* file_name)
{
    return resource_path(asset_relative_path({"assets", "icons", file_name}));
}

void set_icon_or_text(QPushButton* button, const char* file_name, const QString& fallback_text)
{
    const QString file = path(file_name);
    // A file that exists but cannot be decoded also gives a null pixmap, so it ends in the text as
    // well.
    const QPixmap picture = QFileInfo::exists(file) ? QPixmap(file) : QPixmap();
    if (picture.isNull()) {
        button->setText(fallback_text);
        return;
    }
    QIcon icon;
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(faded(picture), QIcon::Disabled);
    button->setIcon(icon);
}

} // namespace asset_icons
