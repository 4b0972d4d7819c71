#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// The About boxes of the file manager and of the terminal: the same layout
// (icon, text, update status, update button, OK) with their own texts and
// looks, and the same handling of the update check's outcome.
namespace about_box {

struct Content {
    QString title;
    QString icon_path;
    // Rich text of the label beside the icon.
    QString text_html;
    // Style sheet of the whole box; empty keeps the parent's look.
    QString dialog_style;
    // Style sheet of the "Download Update" button.
    QString update_button_style;
};

struct Parts {
    QDialog* dialog = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* update_button = nullptr;
};

// Builds the box as a child of `parent`, status "Checking for updates..."
// and the update button hidden. Not shown.
Parts build(QWidget* parent, const Content& content);

// The link text of a site address: the address without its scheme
// ("https://" and the like).
QString without_scheme(const QString& url);

// The three outcomes, written into the box that is latest when they
// arrive. Null pointers (a box that is gone) are skipped.
void show_update_available(QLabel* status_label, QPushButton* update_button, const QString& latest_version,
                           const QString& target_url);
void show_up_to_date(QLabel* status_label);
// Also logs "Update check failed: " with the message.
void show_error(QLabel* status_label, const QString& message);

// True for an address the update button may open: a valid http or https
// address. Anything else (a local file, another scheme) could start a
// program instead of showing a download page.
bool is_web_address(const QString& url);

} // namespace about_box
