/*
 * Opens the settings store and reads typed values from it. Each reader names its default at the
 * read, so a key that was never written needs no setup, and takes the store as const, so reading
 * never stores a default.
 */
#include "views/main_window/file_manager_settings.h"

#include "common/app_identity.h"
#include "common/own_file.h"

namespace fm_settings {

QSettings* open(QObject* parent)
{
    return own_file::open_settings(QString::fromUtf8(dirscope::COMPANY_NAME), QString::fromUtf8(dirscope::APP_NAME),
                                   parent);
}

QSize window_size(const QSettings& settings)
{
    const QSize size = settings.value(WINDOW_SIZE, DEFAULT_WINDOW_SIZE).toSize();
    // A stored value that is no size converts to an invalid QSize and is treated like a missing
    // key.
    if (!size.isValid() || !settings.contains(WINDOW_SIZE))
        return DEFAULT_WINDOW_SIZE;
    return size;
}

bool sidebar_minimized(const QSettings& settings)
{
    return settings.value(SIDEBAR_MINIMIZED, false).toBool();
}

bool terminal_visible(const QSettings& settings)
{
    return settings.value(TERMINAL_VISIBLE, false).toBool();
}

int terminal_max_lines(const QSettings& settings)
{
    // The default covers only a missing key: stored text that is no number reads as 0.
    return settings.value(TERMINAL_MAX_LINES, DEFAULT_TERMINAL_MAX_LINES).toInt();
}

int terminal_initial_rows(const QSettings& settings)
{
    return settings.value(TERMINAL_INITIAL_ROWS, DEFAULT_TERMINAL_INITIAL_ROWS).toInt();
}

bool confirm_delete(const QSettings& settings)
{
    return settings.value(CONFIRM_DELETE, true).toBool();
}

int active_tab_index(const QSettings& settings)
{
    return settings.value(ACTIVE_TAB_INDEX, 0).toInt();
}

} // namespace fm_settings
