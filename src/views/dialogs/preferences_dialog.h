#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

// The main window's Preferences dialog: the view mode of the current folder
// (or of every folder), the trash confirmation and four settings of the
// terminal pane. It only shows and collects values; the main window reads
// them back after OK and applies them.
class PreferencesDialog : public QDialog {
    Q_OBJECT

public:
    // A terminal font as the list shows it and as the terminal stores it:
    // a family name with a blank is kept in single quotes.
    struct FontChoice {
        QString display_name;
        QString stored_form;
    };
    static const QList<FontChoice>& font_choices();

    // The view modes in list order: "tree", "list", "tile".
    static const QStringList& view_modes();

    struct Values {
        QString view_mode;
        bool confirm_delete = true;
        int scrollback_lines = 1000;
        int initial_rows = 15;
        QString font_family;
        int font_size = 12;
    };

    // Shows `initial`; spin boxes clamp what lies outside their ranges, and
    // a font family that is not one of the choices shows the first one.
    PreferencesDialog(const Values& initial, QWidget* parent);

    // The mode the view-mode list shows.
    QString selected_view_mode() const;
    // The stored form of the font the font list shows.
    QString selected_font_family() const;

    QComboBox* view_mode_combo = nullptr;
    QCheckBox* apply_all_check = nullptr;
    QCheckBox* confirm_delete_check = nullptr;
    QSpinBox* scrollback_spin = nullptr;
    QSpinBox* rows_spin = nullptr;
    QComboBox* font_combo = nullptr;
    QSpinBox* font_size_spin = nullptr;
    QPushButton* btn_ok = nullptr;
    QPushButton* btn_cancel = nullptr;
};
