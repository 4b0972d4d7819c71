// The About box and its update check.

#include "terminal/widget/terminal_widget.h"

#include "services/about_box.h"
#include "services/update_check_thread.h"
#include "terminal/terminal_prompter.h"
#include "terminal/widget/terminal_assets.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace {

QString about_text(const QString& website_url)
{
    const QString name = QString::fromUtf8(terminal::APP_NAME);
    return QStringLiteral("<h3>") + name
        + QStringLiteral("</h3><div style='font-size: 14px;'>Terminal Emulator<br>Built with a sleek dark-themed "
                         "interface, it offers a distraction-free environment for command-line operations.<br><br>"
                         "<span style='color: #00BFFF;'>Version ")
        + QString::fromUtf8(terminal::APP_VERSION) + QStringLiteral("<br></span><br>")
        + QStringLiteral("Developed by ") + QString::fromUtf8(terminal::COMPANY_NAME)
        + QStringLiteral("<br>Visit our website: <a href='") + website_url
        + QStringLiteral("' style='color: #00BFFF;'>") + QString(website_url).remove(QStringLiteral("https://"))
        + QStringLiteral("</a></div>");
}

// General look of the box, handed over as dialog_style. The update button gets a style of its own
// through update_button_style.
const char ABOUT_STYLE[] = R"(
QDialog { background-color: #1e1e1e; color: #ffffff; font-family: "Segoe UI", "Arial", sans-serif; font-size: 14px; }
QLabel { color: #ffffff; }
QPushButton { background-color: #323232; border: 1px solid #555; border-radius: 4px; padding: 6px; min-height: 20px; color: #ffffff; }
QPushButton:hover { background-color: #424242; border: 1px solid #007AFF; }
QPushButton:pressed { background-color: #333333; }
QPushButton:disabled { background-color: #1e1e1e; color: #555; border: 1px solid #333; }
)";

} // namespace

// The order matters: the box's label and button are stored before the check starts, and the check
// starts before the dialog runs. A result that comes in while the box is open is then written to
// these widgets by on_update_available, on_up_to_date or on_update_error.
void TerminalWidget::show_about_dialog()
{
    about_box::Content content;
    content.title = QStringLiteral("About ") + QString::fromUtf8(terminal::APP_NAME);
    content.icon_path = terminal::asset_path({"assets", "icons", "icon.png"});
    content.text_html = about_text(website_url);
    content.dialog_style = QString::fromUtf8(ABOUT_STYLE).trimmed();
    content.update_button_style = QStringLiteral(
        "background-color: #007AFF; color: white; font-weight: bold; padding: 6px; margin: 0px 50px;");
    const about_box::Parts box = about_box::build(this, content);
    update_status_label = box.status_label;
    btn_store_update = box.update_button;

    // An earlier check still running is left to finish on its own; its
    // result lands in this box, the latest one.
    update_thread = m_update_checks.start(
        this, QString::fromUtf8(terminal::APP_VERSION),
        UpdateCheckThread::version_url_for(website_url, QString::fromUtf8(terminal::APP_NAME)));

    terminal_prompter().exec_dialog(*box.dialog);
    // The closed box goes; a late result then finds no box to write to.
    box.dialog->deleteLater();
}

// The label and the button are held as QPointers, which read as null once the box has been
// destroyed, so a late result passes null on instead of a dangling address.
void TerminalWidget::on_update_available(const QString& latest_version, const QString& target_url,
                                         const QString& release_notes)
{
    Q_UNUSED(release_notes);
    about_box::show_update_available(update_status_label, btn_store_update, latest_version, target_url);
}

// Only the status line is handed over; the update button stays as the box was built, since there
// is no newer version to offer.
void TerminalWidget::on_up_to_date()
{
    about_box::show_up_to_date(update_status_label);
}

void TerminalWidget::on_update_error(const QString& message)
{
    about_box::show_error(update_status_label, message);
}
