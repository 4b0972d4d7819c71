// The main window's tabs: opening, closing and switching them, restoring
// them at start, and passing navigation on to the current tab.

#include "views/main_window/dirscope_app.h"

#include "common/log.h"
#include "common/paths.h"
#include "platform/user_folders.h"
#include "views/main_window/file_manager_settings.h"
#include "views/main_window/terminal_pane.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/operations/folder_text.h"
#include "views/operations/view_names.h"
#include "views/tabs/browser_tab.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>

namespace {

// A tab is titled with the last component of its folder, or with the whole
// path when that is empty (the root, or a path ending in a separator).
QString tab_title(const QString& path)
{
    const QString last = paths::basename(path);
    return last.isEmpty() ? path : last;
}

} // namespace

BrowserTab* DirscopeApp::current_browser_tab() const
{
    return qobject_cast<BrowserTab*>(tabs->currentWidget());
}

QString DirscopeApp::address_folder() const
{
    const QString text = address_bar->text();
    if (text.isEmpty())
        return text;
    const BrowserTab* tab = current_browser_tab();
    return folder_text::as_full_path(text, tab ? tab->get_current_path() : platform::home_dir());
}

void DirscopeApp::restore_tabs()
{
    // A relative text, as an older run could store, is read where a new
    // tab stands before its first folder: at home.
    const auto saved_folder = [](const QString& text) {
        return text.isEmpty() ? text : folder_text::full_path(text, platform::home_dir());
    };
    bool restored = false;
    const QString stored = settings->value(fm_settings::OPEN_TABS).toString();
    if (!stored.isEmpty()) {
        const QJsonArray saved = QJsonDocument::fromJson(stored.toUtf8()).array();
        for (const QJsonValue& entry : saved) {
            // Anything but a path text ends the restore; the tabs opened so
            // far stay.
            if (!entry.isString())
                break;
            const QString folder = saved_folder(entry.toString());
            // A folder the views cannot hold is passed over as a missing
            // one: Qt would open another folder in its place.
            if (view_names::can_hold(folder) && QFileInfo::exists(folder)) {
                add_new_tab(folder);
                restored = true;
            }
        }
    }

    if (!restored) {
        const QString last_directory = saved_folder(settings->value(fm_settings::LAST_DIRECTORY).toString());
        if (!last_directory.isEmpty() && view_names::can_hold(last_directory) && QFileInfo::exists(last_directory))
            add_new_tab(last_directory);
        else
            add_new_tab(platform::home_dir());
        return;
    }

    const int active = fm_settings::active_tab_index(*settings);
    if (active >= 0 && active < tabs->count() - 1)
        tabs->setCurrentIndex(active);
}

void DirscopeApp::on_tab_bar_clicked(int index)
{
    if (index == tabs->count() - 1)
        add_new_tab();
}

void DirscopeApp::add_new_tab(const QString& requested)
{
    QString path = requested;
    if (path.isEmpty()) {
        path = platform::home_dir();
        if (tabs->count() > 1) {
            if (BrowserTab* current = current_browser_tab())
                path = current->get_current_path();
        }
    }
    // Read as the new tab reads it, so that its title and the address bar
    // name a full path, never "..".
    path = folder_text::full_path(path, platform::home_dir());

    auto* tab = new BrowserTab(model, view_prefs, path);
    connect(tab, &BrowserTab::path_changed, this, &DirscopeApp::on_tab_path_changed);
    connect(tab, &BrowserTab::open_terminal_requested, this, &DirscopeApp::open_terminal_at);

    const int index = tabs->insertTab(tabs->count() - 1, tab, tab_title(path));
    tabs->setCurrentIndex(index);
    tabs->tabBar()->setTabButton(tabs->count() - 1, QTabBar::RightSide, nullptr);

    // The requested text as given: a folder that did not exist shows here
    // until the tab's first navigation. A path the views cannot hold is never
    // put where it could be stored or acted on.
    address_bar->setText(view_names::can_hold(path) ? path : tab->get_current_path());
    address_bar->setFocus();
}

void DirscopeApp::close_tab(int index)
{
    if (index == tabs->count() - 1)
        return;
    if (tabs->count() <= 2) {
        // The last real tab closes the window, whose close handler saves it.
        close();
        return;
    }

    QWidget* page = tabs->widget(index);
    if (auto* tab = qobject_cast<BrowserTab*>(page))
        tab->shutdown();
    const bool was_current = index == tabs->currentIndex();
    // Left alone, the focus of a closed page would pass to the next widget
    // in line, often the terminal pane, where a second Ctrl+W would close a
    // terminal tab instead of the next file tab.
    const bool had_focus = page->isAncestorOf(QApplication::focusWidget());
    tabs->removeTab(index);
    tabs->tabBar()->setTabButton(tabs->count() - 1, QTabBar::RightSide, nullptr);
    if (was_current && index > 0)
        tabs->setCurrentIndex(index - 1);
    if (had_focus) {
        if (BrowserTab* tab = current_browser_tab())
            tab->get_active_view()->setFocus();
    }
    page->deleteLater();
}

void DirscopeApp::close_current_tab()
{
    close_tab(tabs->currentIndex());
}

void DirscopeApp::on_tab_changed(int index)
{
    auto* tab = qobject_cast<BrowserTab*>(tabs->widget(index));
    if (!tab)
        return;
    address_bar->setText(tab->get_current_path());
    search_bar->setText(tab->proxy_model->name_filter());
    if (terminal && terminal->isVisible())
        terminal->set_current_directory(tab->get_current_path());
    update_nav_buttons();
}

void DirscopeApp::on_tab_path_changed(const QString& path)
{
    auto* tab = qobject_cast<BrowserTab*>(sender());
    const int index = tab ? tabs->indexOf(tab) : -1;
    if (index < 0)
        return;
    tabs->setTabText(index, tab_title(path));
    if (index != tabs->currentIndex())
        return;
    address_bar->setText(path);
    search_bar->setText(tab->proxy_model->name_filter());
    if (terminal && terminal->isVisible())
        terminal->set_current_directory(path);
    update_nav_buttons();
}

void DirscopeApp::navigate_to_address()
{
    // The tab reads a relative text in the folder it shows.
    navigate_to(address_bar->text());
}

void DirscopeApp::on_terminal_cwd_changed(const QString& path)
{
    // A session whose folder is a relative text works in it below the
    // program's working folder: that is the folder the tab shows.
    navigate_to(folder_text::is_device_path(path) ? path : paths::absolute(path));
}

void DirscopeApp::on_search_changed(const QString& text)
{
    dlog::debug(QStringLiteral("Search text changed: ") + text);
    if (BrowserTab* tab = current_browser_tab()) {
        tab->proxy_model->setNameFilter(text);
        tab->update_view(tab->get_current_path());
    }
}

void DirscopeApp::update_nav_buttons()
{
    BrowserTab* tab = current_browser_tab();
    if (!tab)
        return;
    btn_back->setEnabled(tab->history_index > 0);
    btn_forward->setEnabled(tab->history_index < tab->history.size() - 1);
}

void DirscopeApp::navigate_to(const QString& path)
{
    if (BrowserTab* tab = current_browser_tab())
        tab->navigate_to(path);
}

void DirscopeApp::update_view(const QString& path)
{
    if (BrowserTab* tab = current_browser_tab())
        tab->update_view(path);
}

void DirscopeApp::go_back()
{
    if (BrowserTab* tab = current_browser_tab())
        tab->go_back();
}

void DirscopeApp::go_forward()
{
    if (BrowserTab* tab = current_browser_tab())
        tab->go_forward();
}

void DirscopeApp::go_up()
{
    if (BrowserTab* tab = current_browser_tab())
        tab->go_up();
}

void DirscopeApp::go_home()
{
    if (BrowserTab* tab = current_browser_tab())
        tab->go_home();
}

void DirscopeApp::toggle_hidden_files(std::optional<bool> force_state)
{
    if (BrowserTab* tab = current_browser_tab())
        tab->toggle_hidden_files(force_state);
}

QWidget* DirscopeApp::get_active_view() const
{
    BrowserTab* tab = current_browser_tab();
    return tab ? tab->get_active_view() : nullptr;
}
