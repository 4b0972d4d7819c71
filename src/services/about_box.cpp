/*
 * Lays out an About box from the caller's texts and styles, then writes the outcome of an update
 * check into it. build hands back the status label and the button; the show functions take these
 * pointers later and test them for null, so a caller whose pointers turn null with the box may
 * still report a late result. A link is tied to the button's click only after is_web_address has
 * passed it.
 */
#include "services/about_box.h"

#include "common/log.h"

#include <QColor>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace about_box {

Parts build(QWidget* parent, const Content& content)
{
    // The dialog owns the widgets made below, so deleting it, or its parent, takes the whole box
    // along.
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(content.title);
    dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowCloseButtonHint);
    dialog->setMinimumSize(550, 400);
    if (!content.dialog_style.isEmpty())
        dialog->setStyleSheet(content.dialog_style);

    auto* layout = new QVBoxLayout(dialog);

    auto* header = new QHBoxLayout();
    auto* icon_label = new QLabel(dialog);
    const QPixmap icon(content.icon_path);
    // An image that cannot be loaded leaves the label empty. Otherwise the longer side becomes
    // 128: a 256 by 64 image is drawn as 128 by 32.
    if (!icon.isNull()) {
        icon_label->setPixmap(icon.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        icon_label->setAlignment(Qt::AlignCenter);
    }
    header->addWidget(icon_label);

    auto* text_label = new QLabel(content.text_html, dialog);
    text_label->setTextFormat(Qt::RichText);
    text_label->setWordWrap(true);
    text_label->setOpenExternalLinks(true);
    // Rich text in a label draws links in the palette's link colour, not
    // in the colour the link's own style names.
    QPalette link_palette = text_label->palette();
    link_palette.setColor(QPalette::Link, QColor(QStringLiteral("#00BFFF")));
    text_label->setPalette(link_palette);
    header->addWidget(text_label, 1);
    layout->addLayout(header);

    auto* status_label = new QLabel(QStringLiteral("Checking for updates..."), dialog);
    status_label->setStyleSheet(QStringLiteral("color: #888; font-style: italic; margin-top: 10px;"));
    status_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_label);

    auto* update_button = new QPushButton(QStringLiteral("Download Update"), dialog);
    update_button->setStyleSheet(content.update_button_style);
    // Hidden explicitly, so showing the dialog later does not bring the button up with it.
    update_button->hide();
    layout->addWidget(update_button);

    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setMinimumWidth(140);
    // Return closes the box. Otherwise the dialog would make the first
    // button, the update button, its default, and Return would open the
    // download page once that button shows.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    return Parts{dialog, status_label, update_button};
}

QString without_scheme(const QString& url)
{
    const qsizetype marker = url.indexOf(QStringLiteral("://"));
    return marker < 0 ? url : url.mid(marker + 3);
}

bool is_web_address(const QString& url)
{
    // Strict parsing refuses malformed text that the default mode would try to repair. A plain
    // file path fails for want of a host, an ftp address with a host at the scheme comparison
    // below.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

void show_update_available(QLabel* status_label, QPushButton* update_button, const QString& latest_version,
                           const QString& target_url)
{
    if (status_label) {
        status_label->setText(QStringLiteral("Version ") + latest_version + QStringLiteral(" is available!"));
        status_label->setStyleSheet(QStringLiteral("color: #4CAF50; font-weight: bold; margin-top: 10px;"));
    }
    if (!update_button)
        return;
    // The status line already tells of the new version, so a refused address costs just the
    // button, hidden again in case an earlier result had shown it.
    if (!is_web_address(target_url)) {
        dlog::warning(QStringLiteral("Update link not offered, it is no web address: ") + target_url);
        update_button->hide();
        return;
    }
    update_button->setText(QStringLiteral("Update via Microsoft Store"));
    update_button->show();
    // A second result for the same box replaces the first link.
    QObject::disconnect(update_button, &QPushButton::clicked, nullptr, nullptr);
    // The lambda holds its own copy of the address, since the caller's string may be gone when the
    // click comes.
    QObject::connect(update_button, &QPushButton::clicked, update_button,
                     [target_url] { QDesktopServices::openUrl(QUrl(target_url)); });
}

void show_up_to_date(QLabel* status_label)
{
    if (!status_label)
        return;
    status_label->setText(QStringLiteral("You are on the latest version."));
    status_label->setStyleSheet(QStringLiteral("color: #aaa; margin-top: 10px;"));
}

void show_error(QLabel* status_label, const QString& message)
{
    if (status_label) {
        status_label->setText(QStringLiteral("Could not check for updates."));
        status_label->setStyleSheet(QStringLiteral("color: #d32f2f; margin-top: 10px;"));
    }
    dlog::warning(QStringLiteral("Update check failed: ") + message);
}

} // namespace about_box
