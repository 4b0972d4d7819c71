/*
 * Lets the user rebind the terminal's actions in a table that works on its own copy of the
 * shortcut map. A double-click on a row runs a small capture dialog, which turns one key press
 * into text; on acceptance that text goes into both the map and the row. The caller reads the map
 * and not the table, so the two must change together. Save and Cancel merely close the dialog with
 * different results, and edits stay in the copy after Cancel, so the caller has to look at the
 * result first.
 */
#include "terminal/widget/shortcut_dialogs.h"

#include "terminal/terminal_prompter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

KeyCaptureDialog::KeyCaptureDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Press Key"));
    setFixedSize(300, 150);
    auto* layout = new QVBoxLayout(this);
    lbl = new QLabel(QStringLiteral("Press the new key combination..."), this);
    lbl->setAlignment(Qt::AlignCenter);
    lbl->setStyleSheet(QStringLiteral("font-size: 14px; color: #ccc;"));
    layout->addWidget(lbl);
    setStyleSheet(QStringLiteral("background-color: #252525; color: white;"));
}

QString KeyCaptureDialog::key_text(Qt::KeyboardModifiers modifiers, int key)
{
    // The portable form does not vary with platform or language, so text stored on one system
    // means the same keys on another.
    QString text = QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
    // A letter without Shift reads in lower case ("Ctrl+t"); it binds the
    // same combination as its upper-case form.
    if (key >= Qt::Key_A && key <= Qt::Key_Z && !(modifiers & Qt::ShiftModifier)) {
        // Only the last part changes: "Ctrl+T" splits into "Ctrl" and "T" and is joined again as
        // "Ctrl+t". The letter test above keeps the plus key away from this split, where its own
        // "+" would be taken for a separator.
        QStringList parts = text.split(QLatin1Char('+'));
        QString& last = parts.last();
        if (last.size() == 1 && last.at(0).isUpper())
            last = last.toLower();
        text = parts.join(QLatin1Char('+'));
    }
    return text;
}

bool KeyCaptureDialog::event(QEvent* event)
{
    // A key bound as a shortcut elsewhere (Ctrl+T, Ctrl+Tab) and Tab itself
    // would never arrive as a key press otherwise.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination to this dialog as an ordinary
        // key press instead of triggering the shortcut.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        // Called directly because QWidget's own event handling would spend Tab and Shift+Tab on
        // moving the focus.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QDialog::event(event);
}

void KeyCaptureDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // When Ctrl+T is typed, the press of Ctrl arrives first; ignoring it keeps the dialog open
    // until the T comes with Ctrl among its modifiers.
    if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta)
        return;
    // Tested before the capture and without regard to modifiers, so no combination with Escape can
    // be bound.
    if (key == Qt::Key_Escape) {
        reject();
        return;
    }
    // Must be set before accept(), which ends the dialog's run and lets the caller read it. After
    // a rejection it holds no value.
    key_sequence = key_text(event->modifiers(), key);
    accept();
}

ShortcutsEditorDialog::ShortcutsEditorDialog(const ShortcutMap& current_shortcuts, QWidget* parent)
    : QDialog(parent)
    , shortcuts(current_shortcuts)
{
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    resize(500, 400);
    // Relies on `shortcuts` being initialised already, as the table is filled from it during this
    // call.
    setup_ui();
    setStyleSheet(QStringLiteral(
        "QDialog { background-color: #1e1e1e; color: white; }\n"
        "QTableWidget { background-color: #252525; color: white; gridline-color: #444; border: 1px solid #444; }\n"
        "QHeaderView::section { background-color: #333; color: white; padding: 4px; border: 1px solid #444; }\n"
        "QPushButton { background-color: #333; color: white; border: 1px solid #555; padding: 6px; "
        "border-radius: 4px; }\n"
        "QPushButton:hover { background-color: #444; border-color: #007AFF; }\n"
        "QTableWidget::item:selected { background-color: #007AFF; }"));
}

void ShortcutsEditorDialog::setup_ui()
{
    auto* layout = new QVBoxLayout(this);

    table = new QTableWidget(this);
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("Action"), QStringLiteral("Shortcut")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    load_table();
    layout->addWidget(table);

    auto* hint = new QLabel(QStringLiteral("Double-click a row to edit the shortcut."), this);
    hint->setStyleSheet(QStringLiteral("color: #888; font-style: italic; margin: 5px;"));
    layout->addWidget(hint);

    auto* buttons = new QHBoxLayout();
    auto* reset = new QPushButton(QStringLiteral("Reset Defaults"), this);
    connect(reset, &QPushButton::clicked, this, &ShortcutsEditorDialog::reset_defaults);
    buttons->addWidget(reset);
    buttons->addStretch();
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(save);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(table, &QTableWidget::cellDoubleClicked, this, &ShortcutsEditorDialog::edit_shortcut);
}

void ShortcutsEditorDialog::load_table()
{
    // Dropping the rows also deletes their items, so the table can be filled again from scratch
    // after a reset.
    table->setRowCount(0);
    for (const auto& [action, key] : shortcuts.items()) {
        const int row = table->rowCount();
        table->insertRow(row);
        auto* action_item = new QTableWidgetItem(terminal_shortcuts::action_label(action));
        // The raw action key travels with the row, so that an edit finds its map entry without
        // turning "Zoom In" back into "zoom_in".
        action_item->setData(Qt::UserRole, action);
        // Leaving out the editable flag keeps a double-click from opening a text editor in the
        // cell; the capture dialog is the one way to change a key.
        action_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* key_item = new QTableWidgetItem(key);
        key_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, 0, action_item);
        table->setItem(row, 1, key_item);
    }
}

void ShortcutsEditorDialog::edit_shortcut(int row, int col)
{
    // A double-click on the action's name edits the shortcut just as one on the key does.
    Q_UNUSED(col);
    const QTableWidgetItem* action_item = table->item(row, 0);
    if (!action_item)
        return;
    const QString action = action_item->data(Qt::UserRole).toString();
    KeyCaptureDialog capture(this);
    if (terminal_prompter().exec_dialog(capture) != QDialog::Accepted)
        return;
    // Nothing is written without a real key text, so the old binding stays.
    if (!capture.key_sequence || capture.key_sequence->isEmpty())
        return;
    shortcuts.insert(action, *capture.key_sequence);
    table->item(row, 1)->setText(*capture.key_sequence);
}

void ShortcutsEditorDialog::reset_defaults()
{
    // Replaces the dialog's copy only. The table is rebuilt whole because the former map may have
    // held more or fewer actions than the defaults.
    shortcuts = terminal_shortcuts::defaults();
    load_table();
}
