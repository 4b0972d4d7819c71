/*
 * Reads the item's details while the dialog is being built and shows them as fixed labels, so
 * later changes on disk do not appear.
 */
#include "views/file_views/properties_dialog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>

PropertiesDialog::PropertiesDialog(const QString& path, QWidget* parent)
    : QDialog(parent)
{
    const QFileInfo info(path);
    setWindowTitle(QStringLiteral("Properties"));
    auto* form = new QFormLayout(this);
    const auto add_row = [&](const char* label, const QString& value) {
        form->addRow(QString::fromLatin1(label), new QLabel(value, this));
    };
    add_row("Name:", info.fileName());
    // Links are followed, so a link to a folder counts as a folder.
    add_row("Type:", info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File"));
    // For a folder this is not the total of its contents.
    add_row("Size:", QString::number(info.size()) + QStringLiteral(" bytes"));
    add_row("Location:", info.absolutePath());
    // Some file systems keep no birth time; the row is then empty.
    add_row("Created:", info.birthTime().toString());
    add_row("Modified:", info.lastModified().toString());
}
