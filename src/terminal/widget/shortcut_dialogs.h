#pragma once

#include "terminal/widget/terminal_settings.h"

#include <QDialog>
#include <QString>

#include <optional>

class QKeyEvent;
class QLabel;
class QTableWidget;

// Waits for one key combination and turns it into key text ("Ctrl+t",
// "Ctrl+Shift+T", "F5"). Escape cancels; a modifier alone is not a key.
class KeyCaptureDialog : public QDialog {
    Q_OBJECT

public:
    explicit KeyCaptureDialog(QWidget* parent = nullptr);

    // The captured text once the dialog was accepted.
    std::optional<QString> key_sequence;
    QLabel* lbl = nullptr;

    // The key text of one combination, as the capture gives it.
    static QString key_text(Qt::KeyboardModifiers modifiers, int key);

protected:
    // Every key press comes here, Tab and keys bound as shortcuts included.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Lists every action of a shortcut map with its key text and edits a copy
// of the map: a double-click on a row captures a new key, "Reset Defaults"
// brings back the nine defaults. The caller takes `shortcuts` after "Save".
class ShortcutsEditorDialog : public QDialog {
    Q_OBJECT

public:
    explicit ShortcutsEditorDialog(const ShortcutMap& current_shortcuts, QWidget* parent = nullptr);

    ShortcutMap shortcuts;
    QTableWidget* table = nullptr;

public Q_SLOTS:
    void load_table();
    void edit_shortcut(int row, int col);
    void reset_defaults();

private:
    void setup_ui();
};
