/*
 * Rebuilds the process-wide logger in a fixed order, with Qt's messages routed only once the level
 * and both outputs are set.
 */
#include "views/main_window/logging_setup.h"

#include "common/app_identity.h"
#include "common/log.h"
#include "common/paths.h"

bool configure_logging(const QString& log_dir)
{
    dlog::reset();
    dlog::set_level(dirscope::STORE_RELEASE ? dlog::Level::Warning : dlog::Level::Debug);
    auto file_handler = std::make_shared<dlog::FileHandler>(paths::join(log_dir, QStringLiteral("scrivlet.log")));
    // Kept for the caller; the handler is added even when its file did not open.
    const bool opened = file_handler->is_open();
    dlog::add_handler(file_handler);
    dlog::add_handler(std::make_shared<dlog::StdoutHandler>());
    dlog::route_qt_messages();
    dlog::info(QStringLiteral("Logging initialized."));
    return opened;
}
