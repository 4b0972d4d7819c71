#include "devices/usb_eject_thread.h"

#include "common/log.h"
#include "platform/drives.h"
#include "platform/service.h"
#include "platform/text_error.h"

#include <exception>
#include <memory>

USBEjectThread::USBEjectThread(const QString& path_)
    : QThread(nullptr)
    , path(path_)
{
}

USBEjectThread::~USBEjectThread()
{
    // Its owner waits for the run; never leave a thread running here.
    wait();
}

void USBEjectThread::run()
{
    dlog::info(QStringLiteral("Attempting to eject device at path: ") + path);

    // The partition list must be readable; whether the path is among its
    // mount points does not change the steps that follow.
    try {
        (void)platform::service<platform::Drives>().partitions();
    } catch (const std::exception& error) {
        Q_EMIT result(false, QStringLiteral("Failed to find device info: ") + TextError::message_of(error));
        return;
    }

    bool success = false;
    QString error_message;
    try {
        const QString drive = platform::drive_name(path);
        // Closed when this block ends, also when a step throws.
        const std::unique_ptr<platform::Volume> volume = platform::service<platform::VolumeControl>().open(drive);
        if (volume->lock()) {
            (void)volume->dismount();
            success = volume->eject();
        }
        if (!success && !volume->detail().isEmpty())
            dlog::warning(QStringLiteral("Eject failed for ") + path + QStringLiteral(": ") + volume->detail());
    } catch (const std::exception& error) {
        error_message = TextError::message_of(error);
        dlog::error(QStringLiteral("Eject failed for ") + path + QStringLiteral(": ") + error_message);
    }

    if (success)
        Q_EMIT result(true, QStringLiteral("Device at ") + path + QStringLiteral(" has been safely ejected."));
    else
        Q_EMIT result(false, QStringLiteral("Failed to eject device at ") + path + QStringLiteral(".\n\n") + error_message
                                 + QStringLiteral("\n\nIt may be in use by another program."));
}
