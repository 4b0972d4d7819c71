// The sidebar's Quick Access entries: loading, saving, adding, removing and
// opening them.

#include "views/main_window/dirscope_app.h"

#include "common/log.h"
#include "common/paths.h"
#include "views/main_window/file_manager_settings.h"
#include "views/operations/view_names.h"
#include "views/prompter/ui_prompter.h"
#include "views/sidebar/quick_access_items.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

namespace {

// Device rows (drives and phones) carry their kind here; Quick Access rows
// carry none.
constexpr int KIND_ROLE = Qt::UserRole + 1;

// A row without this role gives an invalid QVariant, which toString() turns into an empty string,
// so Quick Access rows match neither device kind.
QString kind_of(const QListWidgetItem* item)
{
    return item->data(KIND_ROLE).toString();
}

bool is_device_row(const QListWidgetItem* item)
{
    const QString kind = kind_of(item);
    return kind == QLatin1String("usb") || kind == QLatin1String("android");
}

} // namespace

// Rebuilds the sidebar from the settings: the stored text becomes a JSON array, and each valid
// entry becomes a row with its name as text and its path under Qt::UserRole. Nothing is written
// back here.
void DirscopeApp::load_quick_access_items()
{
    dlog::debug(QStringLiteral("--- Loading Quick Access items ---"));
    const QString stored = settings->value(fm_settings::QUICK_ACCESS_ITEMS).toString();
    dlog::debug(QStringLiteral("Raw quick_access_items from settings: ") + stored);

    QString parse_error;
    QJsonArray entries = quick_access::read_saved(stored, &parse_error);
    if (!parse_error.isEmpty())
        dlog::warning(QStringLiteral("Failed to parse quick_access_items JSON: ") + parse_error);
    else if (!stored.isEmpty())
        dlog::debug(QStringLiteral("Loaded ") + QString::number(entries.size()) + QStringLiteral(" items from settings."));

    // The test is on the array and not on the stored text, so a stored empty array brings the
    // defaults back just as a missing key does.
    if (entries.isEmpty()) {
        dlog::debug(QStringLiteral("No saved items found, creating default Quick Access items."));
        entries = quick_access::default_entries(false);
    }
    // Runs after the choice between saved and default entries, so it can extend either list.
    if (quick_access::add_cloud_pictures(entries))
        dlog::debug(QStringLiteral("Adding OneDrive Pictures to Quick Access: ") + quick_access::cloud_pictures_path());

    // clear() deletes all rows, device rows included, and the loop below puts back only the Quick
    // Access entries.
    note_list->clear();
    dlog::debug(QStringLiteral("Processing ") + QString::number(entries.size()) + QStringLiteral(" final items for Quick Access."));
    for (const QJsonValue& value : entries) {
        const std::optional<quick_access::Entry> entry = quick_access::valid_entry(value);
        // An invalid entry costs only its own row. It stays in the settings until the next save,
        // which writes what the list shows.
        if (!entry) {
            dlog::warning(QStringLiteral("Skipping invalid Quick Access entry: ") + quick_access::describe(value));
            continue;
        }
        dlog::debug(QStringLiteral("Adding to Quick Access: Name='") + entry->name + QStringLiteral("', Path='")
                    + entry->path + QLatin1Char('\''));
        // Giving the list as parent appends the row and hands its ownership to the list.
        auto* item = new QListWidgetItem(entry->name, note_list);
        item->setData(Qt::UserRole, entry->path);
    }
    dlog::debug(QStringLiteral("--- Finished loading Quick Access items ---"));
}

// Writes the rows in their shown order, so the list widget is the working copy and must be changed
// before this is called. With the rows Home, a "usb" drive and Music, only Home and Music are
// stored.
void DirscopeApp::save_quick_access_items()
{
    QList<quick_access::Entry> entries;
    for (int row = 0; row < note_list->count(); ++row) {
        const QListWidgetItem* item = note_list->item(row);
        // A saved device row would come back at the next load as a plain entry, without its kind.
        if (is_device_row(item))
            continue;
        entries.append({item->text(), item->data(Qt::UserRole).toString()});
    }
    settings->setValue(fm_settings::QUICK_ACCESS_ITEMS, quick_access::write(entries));
}

void DirscopeApp::add_to_quick_access()
{
    // The address bar's text as a full path; it is empty when the bar is empty, which ends the
    // call below.
    const QString path = address_folder();
    if (path.isEmpty() || !view_names::can_hold(path) || !QFileInfo::exists(path))
        return;
    for (int row = 0; row < note_list->count(); ++row) {
        // Duplicates are found by exact comparison of the path text, and device rows count too, so
        // a folder already listed as a device is not added again.
        if (note_list->item(row)->data(Qt::UserRole).toString() == path)
            return;
    }
    const QString last = paths::basename(path);
    // "/srv/music" is listed as "music", while "/" has no last component and is listed as "/".
    auto* item = new QListWidgetItem(last.isEmpty() ? path : last, note_list);
    item->setData(Qt::UserRole, path);
    save_quick_access_items();
}

// What happens depends on the row's kind: only a Quick Access row is deleted and the list saved.
// The kinds tested here must match those in on_sidebar_selection_changed(), which labels the
// button for this action.
void DirscopeApp::remove_from_quick_access()
{
    QListWidgetItem* item = note_list->currentItem();
    if (!item)
        return;
    const QString kind = kind_of(item);
    if (kind == QLatin1String("usb")) {
        // A drive's row stays until the detector reports the drive gone.
        eject_usb_device(item->data(Qt::UserRole).toString());
        return;
    }
    if (kind == QLatin1String("android")) {
        prompter().information(this, QStringLiteral("Disconnect"),
                               QStringLiteral("Please unplug your Android device manually to remove it from the list."));
        return;
    }
    // takeItem() gives up the list's ownership, so the row has to be deleted here. Saving comes
    // after, since it reads the remaining rows.
    delete note_list->takeItem(note_list->row(item));
    save_quick_access_items();
}

void DirscopeApp::on_sidebar_click(QListWidgetItem* item)
{
    const QString path = item->data(Qt::UserRole).toString();
    // A row without a path is left without effect; otherwise the current tab opens the folder.
    if (!path.isEmpty())
        navigate_to(path);
}

// Keeps the button's label and tooltip in line with what remove_from_quick_access() does for the
// selected kind. A new device kind needs a branch in both, and a place in is_device_row() to keep
// it out of the saved entries.
void DirscopeApp::on_sidebar_selection_changed()
{
    const QList<QListWidgetItem*> selected = note_list->selectedItems();
    if (selected.isEmpty()) {
        // The text is reset as well, or the disabled button would still read "Eject USB" after a
        // drive's row was deselected.
        btn_remove_quick->setEnabled(false);
        btn_remove_quick->setText(QStringLiteral("Remove Item"));
        btn_remove_quick->setToolTip(QStringLiteral("Remove selected item from Quick Access"));
        return;
    }
    btn_remove_quick->setEnabled(true);
    const QString kind = kind_of(selected.first());
    if (kind == QLatin1String("usb")) {
        btn_remove_quick->setText(QStringLiteral("Eject USB"));
        btn_remove_quick->setToolTip(QStringLiteral("Safely eject the selected USB device"));
    } else if (kind == QLatin1String("android")) {
        btn_remove_quick->setText(QStringLiteral("Disconnect"));
        btn_remove_quick->setToolTip(QStringLiteral("Safely disconnect the Android device"));
    } else {
        btn_remove_quick->setText(QStringLiteral("Remove Item"));
        btn_remove_quick->setToolTip(QStringLiteral("Remove selected item from Quick Access"));
    }
}
