// The Preferences dialog: view modes, the trash confirmation and the
// terminal pane's settings.

#include "views/main_window/dirscope_app.h"

#include "views/dialogs/preferences_dialog.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/terminal_pane.h"
#include "views/prompter/ui_prompter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>

namespace {

// A Yes/No question over `parent`; true only for Yes.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    return prompter().exec_dialog(box) == QMessageBox::Yes;
}

} // namespace

void DirscopeApp::show_preferences()
{
    // The folder is the address bar's text as it stands now, also when it
    // was typed and never confirmed, read as Return would read it.
    const QString current_folder = address_folder();

    PreferencesDialog::Values initial;
    initial.view_mode = view_prefs->mode_for(current_folder);
    initial.confirm_delete = fm_settings::confirm_delete(*settings);
    initial.scrollback_lines = fm_settings::terminal_max_lines(*settings);
    initial.initial_rows = fm_settings::terminal_initial_rows(*settings);
    if (terminal) {
        initial.font_family = terminal->font_family();
        initial.font_size = terminal->font_size();
    }

    PreferencesDialog dialog(initial, this);
    if (prompter().exec_dialog(dialog) != QDialog::Accepted)
        return;

    const QString mode = dialog.selected_view_mode();
    if (dialog.apply_all_check->isChecked()) {
        if (ask_yes_no(this, QStringLiteral("Confirm"),
                       QStringLiteral("This will reset all directory-specific view settings to this new default. "
                                      "Continue?"))) {
            view_prefs->default_mode = mode;
            view_prefs->paths.clear();
        }
    } else {
        view_prefs->paths.insert(current_folder, mode);
    }

    settings->setValue(fm_settings::CONFIRM_DELETE, dialog.confirm_delete_check->isChecked());
    settings->setValue(fm_settings::TERMINAL_MAX_LINES, dialog.scrollback_spin->value());
    settings->setValue(fm_settings::TERMINAL_INITIAL_ROWS, dialog.rows_spin->value());

    if (terminal) {
        terminal->set_font_family(dialog.selected_font_family());
        terminal->set_font_size(dialog.font_size_spin->value());
        terminal->set_max_lines(dialog.scrollback_spin->value());
    }

    settings->setValue(fm_settings::VIEW_PREFS, view_prefs->to_variant());
    update_view(current_folder);
}
