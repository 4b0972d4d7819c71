// The terminal pane below the tabs: creating, showing and sizing it, and
// keeping its folder and the current tab's folder in step.

#include "views/main_window/dirscope_app.h"

#include "platform/service.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/terminal_pane.h"

#include <QLineEdit>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>

namespace {

int terminal_height(int rows)
{
    return rows * 20 + 40;
}

} // namespace

void DirscopeApp::create_terminal()
{
    terminal = platform::service<TerminalPaneFactory>().create(this);
    if (!terminal)
        return;
    terminal->about_button()->hide();
    terminal->prefs_button()->hide();
    connect(terminal, &TerminalPane::cwd_changed, this, &DirscopeApp::on_terminal_cwd_changed);
    terminal->set_max_lines(fm_settings::terminal_max_lines(*settings));
    if (!fm_settings::terminal_visible(*settings))
        terminal->hide();
}

void DirscopeApp::start_terminal()
{
    if (!terminal || !fm_settings::terminal_visible(*settings))
        return;
    terminal->set_current_directory(address_folder());
    // The splitter has its height only once the window is laid out.
    QTimer::singleShot(100, this, &DirscopeApp::apply_terminal_height);
}

void DirscopeApp::apply_terminal_height()
{
    const int target = terminal_height(fm_settings::terminal_initial_rows(*settings));
    const int total = splitter->height();
    if (total > 0)
        splitter->setSizes({total - target, target});
}

void DirscopeApp::toggle_terminal()
{
    if (!terminal)
        return;
    if (terminal->isVisible()) {
        terminal->hide();
        return;
    }
    terminal->show();
    apply_terminal_height();
    terminal->set_current_directory(address_folder());
    if (QLineEdit* input = terminal->input_line())
        input->setFocus();
}

void DirscopeApp::open_terminal_at(const QString& path)
{
    if (!terminal)
        return;
    if (!terminal->isVisible())
        toggle_terminal();
    terminal->set_current_directory(path);
    if (QLineEdit* input = terminal->input_line())
        input->setFocus();
}

void DirscopeApp::update_shortcut_owner(QWidget* now)
{
    const bool in_pane = terminal && now && terminal->isAncestorOf(now);
    // A key the terminal was rebound away from stays the window's.
    for (QShortcut* shortcut : {shortcut_new_tab, shortcut_close_tab})
        shortcut->setEnabled(!in_pane || !terminal->holds_key_sequence(shortcut->key()));
}
