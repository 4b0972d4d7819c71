// Removable drives and portable devices in the sidebar, and the eject of a
// drive.

#include "views/main_window/dirscope_app.h"

#include "common/log.h"
#include "devices/usb_eject_thread.h"
#include "views/prompter/ui_prompter.h"

#include <QListWidget>
#include <QProgressDialog>

namespace {

// Qt::UserRole holds an entry's path and this role its device kind. An entry without a kind reads
// as empty text, which is how remove_usb_device tells it from a device.
constexpr int KIND_ROLE = Qt::UserRole + 1;

} // namespace

void DirscopeApp::add_usb_device(const QString& path, const QString& name, const QString& dev_type)
{
    dlog::debug(QStringLiteral("add_usb_device called: Path='") + path + QStringLiteral("', Name='") + name
                + QStringLiteral("', Type='") + dev_type + QLatin1Char('\''));
    // The path is compared with every entry, not just devices. If a Quick Access folder already
    // has it, no device entry is added, and that folder stays when the drive goes.
    for (int row = 0; row < note_list->count(); ++row) {
        if (note_list->item(row)->data(Qt::UserRole).toString() == path) {
            dlog::debug(QStringLiteral("USB device at path '") + path
                        + QStringLiteral("' already in Quick Access. Skipping."));
            return;
        }
    }
    const QString emoji = dev_type == QLatin1String("android") ? QStringLiteral("\U0001F4F1") : QStringLiteral("\U0001F4BE");
    // Passing the list as parent appends the item and gives the list ownership of it.
    auto* item = new QListWidgetItem(emoji + QLatin1Char(' ') + name, note_list);
    item->setData(Qt::UserRole, path);
    item->setData(KIND_ROLE, dev_type);
    dlog::info(QStringLiteral("Added '") + name + QStringLiteral("' to Quick Access."));
}

void DirscopeApp::remove_usb_device(const QString& path)
{
    dlog::debug(QStringLiteral("remove_usb_device called for path: '") + path + QLatin1Char('\''));
    for (int row = 0; row < note_list->count(); ++row) {
        QListWidgetItem* item = note_list->item(row);
        const QString kind = item->data(KIND_ROLE).toString();
        const bool device = kind == QLatin1String("usb") || kind == QLatin1String("android");
        // The kind is checked along with the path so that a Quick Access folder with the same path
        // is not removed with the device.
        if (device && item->data(Qt::UserRole).toString() == path) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete note_list->takeItem(row);
            dlog::info(QStringLiteral("Removed device at '") + path + QStringLiteral("' from Quick Access."));
            return;
        }
    }
}

void DirscopeApp::eject_usb_device(const QString& path)
{
    // A range of 0 to 0 makes the bar a busy indicator, as no progress is reported.
    auto* dialog = new QProgressDialog(QStringLiteral("Ejecting USB device..."), QStringLiteral("Cancel"), 0, 0, this);
    dialog->setWindowTitle(QStringLiteral("Ejecting"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    // Closing destroys the dialog, which also sets progress_dialog to null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QProgressDialog::canceled, this, &DirscopeApp::on_eject_cancel);
    progress_dialog = dialog;

    // Parentless and kept until its run has ended: a later eject replaces
    // the field, never a thread that still runs.
    auto* thread = new USBEjectThread(path);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &USBEjectThread::result, this, &DirscopeApp::on_eject_complete);
    // The dialog is the receiver, so Qt drops this connection by itself if the dialog is destroyed
    // before the thread ends.
    connect(thread, &QThread::finished, dialog, &QWidget::close);
    // Threads that have deleted themselves read as null and are dropped here, which keeps the list
    // from growing with each eject.
    m_eject_threads.removeAll(nullptr);
    m_eject_threads.append(thread);
    eject_thread = thread;

    dialog->show();
    thread->start();
}

void DirscopeApp::on_eject_complete(bool success, const QString& message)
{
    if (success)
        prompter().information(this, QStringLiteral("Eject Success"), message);
    else
        prompter().warning(this, QStringLiteral("Eject Error"), message);
}

// Cancelling does not stop the thread. It only cuts off its result, so the eject may still go
// through, but no message box reports it.
void DirscopeApp::on_eject_cancel()
{
    // A progress dialog also says "canceled" when the finished eject closes
    // it; only a thread that still runs is let go.
    if (!eject_thread || !eject_thread->isRunning())
        return;
    disconnect(eject_thread, &USBEjectThread::result, this, &DirscopeApp::on_eject_complete);
    dlog::info(QStringLiteral("Eject cancelled by user."));
}
