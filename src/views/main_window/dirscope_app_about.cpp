// The About box with its update check.

#include "views/main_window/dirscope_app.h"

#include "services/about_box.h"
#include "services/update_check_thread.h"
#include "views/prompter/ui_prompter.h"
#include "views/widgets/asset_icons.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace {

// The year of this release, for the copyright line.
constexpr int RELEASE_YEAR = 2025;

// The link's target keeps the full address, while its visible text goes through without_scheme.
// Both come from the parameter, so a window built with another site shows that one here too.
QString about_text(const QString& website_url)
{
    return QStringLiteral("<h3>") + QString::fromUtf8(dirscope::APP_NAME)
        + QStringLiteral("</h3><div style='font-size: 14px;'>Dirscope with Quillbarrow AI Assistant<br>Built with a "
                         "sleek dark-themed interface, it offers a distraction-free environment for browsing, "
                         "organizing, and managing files.<br><br><span style='color: #00BFFF;'>Version ")
        + QString::fromUtf8(dirscope::APP_VERSION) + QStringLiteral("<br></span><br>")
        + QStringLiteral("\u00A9 ") + QString::number(RELEASE_YEAR) + QLatin1Char(' ')
        + QString::fromUtf8(dirscope::COMPANY_NAME) + QStringLiteral("<br>Visit our website: <a href='")
        + website_url + QStringLiteral("' style='color: #00BFFF;'>") + about_box::without_scheme(website_url)
        + QStringLiteral("</a></div>");
}

} // namespace

// Builds the box, points the result slots at its parts, starts the check and only then runs the
// dialog. The parts must be stored before the check starts, because on_update_available,
// on_up_to_date and on_update_error reach the box through these fields alone.
void DirscopeApp::show_about_dialog()
{
    about_box::Content content;
    content.title = QStringLiteral("About ") + QString::fromUtf8(dirscope::APP_NAME);
    content.icon_path = asset_icons::path("icon.png");
    content.text_html = about_text(website_url);
    content.update_button_style =
        QStringLiteral("background-color: #005BB5; color: white; font-weight: bold; ");
    const about_box::Parts box = about_box::build(this, content);
    // Opening a second box overwrites both pointers, so from then on results are no longer written
    // to the first one.
    update_status_label = box.status_label;
    btn_store_update = box.update_button;

    // An earlier check still running finishes undisturbed; its result lands
    // in this box, the latest one.
    update_thread = m_update_checks.start(
        this, QString::fromUtf8(dirscope::APP_VERSION),
        UpdateCheckThread::version_url_for(website_url, QString::fromUtf8(dirscope::APP_NAME)));

    prompter().exec_dialog(*box.dialog);
    // The closed box goes; a late result then finds no box to write to.
    box.dialog->deleteLater();
}

void DirscopeApp::on_update_available(const QString& latest_version, const QString& target_url,
                                      const QString& release_notes)
{
    // The notes arrive with the result, but the box shows just the version and the target.
    Q_UNUSED(release_notes);
    // Both guarded pointers read as null once the closed box has been destroyed, and about_box is
    // then handed null for the label and the button.
    about_box::show_update_available(update_status_label, btn_store_update, latest_version, target_url);
}

void DirscopeApp::on_up_to_date()
{
    about_box::show_up_to_date(update_status_label);
}

void DirscopeApp::on_update_error(const QString& err)
{
    about_box::show_error(update_status_label, err);
}
