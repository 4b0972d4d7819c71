#pragma once

#include <QDialog>

// The "Properties" box of one file or folder: name, type, size of the entry
// itself, the folder holding it, and its birth and modification times.
class PropertiesDialog : public QDialog {
    Q_OBJECT

public:
    PropertiesDialog(const QString& path, QWidget* parent);
};
