// What the widget does on the current session or on all of them: tab
// switching, clipboard, clearing, zoom, fonts, themes, scrollback, the
// host's folder changes and the plug-in folder.

#include "terminal/widget/terminal_widget.h"

#include "common/name_text.h"
#include "terminal/plugin_manager.h"
#include "terminal/session/terminal_session.h"

#include <QDesktopServices>
#include <QSettings>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>

// The last page is the "+" tab, so the last session sits at count() - 2. With three sessions
// count() is 4: index 1 goes to 2, index 2 wraps to 0, and the "+" page at 3 goes to 0 as well.
void TerminalWidget::next_tab()
{
    const int index = tabs->currentIndex();
    tabs->setCurrentIndex(index < tabs->count() - 2 ? index + 1 : 0);
}

// Wraps from the first session to the last: with three sessions index 0 goes to 4 - 2 = 2, not to
// the "+" page at 3.
void TerminalWidget::prev_tab()
{
    const int index = tabs->currentIndex();
    tabs->setCurrentIndex(index > 0 ? index - 1 : tabs->count() - 2);
}

void TerminalWidget::copy_selection()
{
    if (TerminalSession* session = current_session())
        session->output_area->copy();
}

void TerminalWidget::paste_clipboard()
{
    if (TerminalSession* session = current_session())
        session->paste_to_input();
}

void TerminalWidget::clear_terminal()
{
    if (TerminalSession* session = current_session())
        session->execute_command_line(QStringLiteral("clear"), true);
}

void TerminalWidget::zoom_in()
{
    set_font_size(font_size + 2);
}

void TerminalWidget::zoom_out()
{
    // 8 is the floor for zooming out: 9 gives max(8, 7) = 8, and 8 stays 8.
    set_font_size(std::max(8, font_size - 2));
}

void TerminalWidget::set_font_size(int size)
{
    font_size = size;
    settings->setValue(QString::fromLatin1(terminal_settings::FONT_SIZE), size);
    // Open sessions hold theme values of their own, so the size is set in each of them, and
    // apply_theme follows the change.
    for (TerminalSession* session : sessions()) {
        session->current_theme().font_size = size;
        session->apply_theme();
    }
}

void TerminalWidget::set_font_family(const QString& family)
{
    font_family = family;
    settings->setValue(QString::fromLatin1(terminal_settings::FONT_FAMILY), family);
    for (TerminalSession* session : sessions()) {
        session->current_theme().font_family = family;
        session->apply_theme();
    }
}

void TerminalWidget::set_theme(const QString& name)
{
    // An unknown name is dropped before anything is stored, so theme_name and the sessions keep
    // the theme they have.
    const ThemeRecord* record = plugin_manager->get_theme(name);
    if (!record)
        return;
    theme_name = name;
    settings->setValue(QString::fromLatin1(terminal_settings::THEME_NAME), name);
    for (TerminalSession* session : sessions()) {
        SessionTheme& theme = session->current_theme();
        theme.bg = record->bg;
        theme.fg = record->fg;
        theme.ansi = record->ansi;
        session->apply_theme();
    }
    // Comes after theme_name is set, because apply_styles looks up the selected tab's background
    // by that name.
    apply_styles();
}

void TerminalWidget::set_max_lines(int lines)
{
    max_lines = lines;
    // A document over the new limit loses blocks from its start; Qt takes zero or less as no
    // limit.
    for (TerminalSession* session : sessions())
        session->output_area->document()->setMaximumBlockCount(lines);
}

void TerminalWidget::set_current_directory(const QString& path)
{
    if (TerminalSession* session = current_session())
        session->set_current_directory(path);
}

void TerminalWidget::open_plugins_folder()
{
    const QString folder = plugin_manager->plugin_dir;
    plugin_manager->ensure_directories();
    QDesktopServices::openUrl(fsops::file_url(folder));
}
