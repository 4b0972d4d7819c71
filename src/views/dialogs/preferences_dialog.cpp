/*
 * Builds a fixed-size column of controls from the initial values and turns the rows of its two
 * combo boxes back into stored values. The static tables of view modes and fonts tie shown text to
 * stored text by position alone, so the constructor and the two selected_ methods must agree on
 * their order. The remaining settings are read straight from the public controls, which still hold
 * their values after the dialog closes.
 */
#include "views/dialogs/preferences_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QSpinBox* spin_box(int minimum, int maximum, int step, int value, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    // The range goes in before the value: a new QSpinBox ends at 99, so a scrollback of 1000 set
    // first would be cut to 99.
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

} // namespace

const QList<PreferencesDialog::FontChoice>& PreferencesDialog::font_choices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<FontChoice> choices{
        {QStringLiteral("Consolas"), QStringLiteral("Consolas")},
        {QStringLiteral("Courier New"), QStringLiteral("'Courier New'")},
        {QStringLiteral("Menlo"), QStringLiteral("Menlo")},
        {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("'DejaVu Sans Mono'")},
        {QStringLiteral("monospace"), QStringLiteral("monospace")},
        {QStringLiteral("Arial"), QStringLiteral("Arial")},
        {QStringLiteral("Segoe UI"), QStringLiteral("'Segoe UI'")},
        {QStringLiteral("Verdana"), QStringLiteral("Verdana")},
    };
    return choices;
}

const QStringList& PreferencesDialog::view_modes()
{
    static const QStringList modes{QStringLiteral("tree"), QStringLiteral("list"), QStringLiteral("tile")};
    return modes;
}

PreferencesDialog::PreferencesDialog(const Values& initial, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Preferences"));
    setFixedSize(400, 480);
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("Default View for Current Directory:"), this));
    view_mode_combo = new QComboBox(this);
    // These labels follow the order of view_modes(): "tile" is at 2 in both. An unknown mode gives
    // -1 from indexOf, which max raises to 0.
    view_mode_combo->addItems(
        {QStringLiteral("Tree View (Details)"), QStringLiteral("List View"), QStringLiteral("Tile View (Icons)")});
    // Anything but "list" and "tile" shows as the tree view.
    view_mode_combo->setCurrentIndex(std::max(0, int(view_modes().indexOf(initial.view_mode))));
    layout->addWidget(view_mode_combo);

    // Values has no field for this box, so it starts unchecked each time.
    apply_all_check = new QCheckBox(QStringLiteral("Apply to ALL directories (Set as Global Default)"), this);
    layout->addWidget(apply_all_check);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    confirm_delete_check = new QCheckBox(QStringLiteral("Confirm Delete"), this);
    confirm_delete_check->setChecked(initial.confirm_delete);
    layout->addWidget(confirm_delete_check);

    layout->addWidget(new QLabel(QStringLiteral("Terminal Scrollback Lines:"), this));
    scrollback_spin = spin_box(100, 10000, 100, initial.scrollback_lines, this);
    layout->addWidget(scrollback_spin);

    layout->addWidget(new QLabel(QStringLiteral("Terminal Initial Height (Rows):"), this));
    rows_spin = spin_box(5, 100, 1, initial.initial_rows, this);
    layout->addWidget(rows_spin);

    layout->addWidget(new QLabel(QStringLiteral("Terminal Font Family:"), this));
    font_combo = new QComboBox(this);
    int font_index = 0;
    for (int i = 0; i < font_choices().size(); ++i) {
        font_combo->addItem(font_choices().at(i).display_name);
        // Compared in the stored form, quotes included: 'Courier New' selects row 1, while the
        // same name without quotes matches nothing and leaves row 0.
        if (font_choices().at(i).stored_form == initial.font_family)
            font_index = i;
    }
    font_combo->setCurrentIndex(font_index);
    layout->addWidget(font_combo);

    layout->addWidget(new QLabel(QStringLiteral("Terminal Font Size:"), this));
    font_size_spin = spin_box(8, 72, 1, initial.font_size, this);
    layout->addWidget(font_size_spin);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btn_ok = new QPushButton(QStringLiteral("OK"), this);
    btn_ok->setFixedWidth(100);
    // accept and reject differ only in the dialog's result; edited controls are not put back on
    // Cancel, so the result must be checked before they are read.
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_cancel->setFixedWidth(100);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);
}

QString PreferencesDialog::selected_view_mode() const
{
    // An empty selection has index -1, for which value() gives the fallback "tree".
    return view_modes().value(view_mode_combo->currentIndex(), view_modes().first());
}

QString PreferencesDialog::selected_font_family() const
{
    // Row 1 shows Courier New but returns it with its single quotes.
    return font_choices().value(font_combo->currentIndex(), font_choices().first()).stored_form;
}
