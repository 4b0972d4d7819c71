#pragma once

#include <QDialog>
#include <QStringList>

class DotFileProxyModel;
class FileTreeView;
class QBoxLayout;
class QFileSystemModel;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QPushButton;
class QSettings;
class QVBoxLayout;

// Lets the user pick a destination folder: a Quick Access sidebar, back,
// forward, up and home, an address bar and a tree of folders. Callers run it
// with exec (through the prompter) and read selected_path when accepted.
class FolderSelectionDialog : public QDialog {
    Q_OBJECT

public:
    explicit FolderSelectionDialog(QWidget* parent = nullptr, const QString& start_path = QString());

    // The folder selected in the tree, else the address bar's text as it
    // stands (possibly typed, unchecked or empty); relative text is read as
    // full_path reads it.
    QString selected_path() const;

    // The folder `text` names read in the folder shown (the home folder
    // before the first): relative text never names one below the program's
    // working folder.
    QString full_path(const QString& text) const;

    QSettings* settings = nullptr;
    bool sidebar_minimized = false;
    QStringList history;
    int history_index = -1;
    QVBoxLayout* main_layout = nullptr;
    QWidget* browser_widget = nullptr;
    QBoxLayout* browser_layout = nullptr;
    QWidget* sidebar_container = nullptr;
    QBoxLayout* sidebar_layout = nullptr;
    QLabel* sidebar_label = nullptr;
    QListWidget* note_list = nullptr;
    QPushButton* btn_toggle_sidebar = nullptr;
    QWidget* content_container = nullptr;
    QVBoxLayout* content_layout = nullptr;
    QWidget* toolbar_widget = nullptr;
    QGridLayout* toolbar_layout = nullptr;
    QPushButton* btn_back = nullptr;
    QPushButton* btn_forward = nullptr;
    QPushButton* btn_up = nullptr;
    QPushButton* btn_home = nullptr;
    QLineEdit* address_bar = nullptr;
    QFileSystemModel* model = nullptr;
    DotFileProxyModel* proxy_model = nullptr;
    FileTreeView* tree = nullptr;
    QPushButton* btn_select = nullptr;
    QPushButton* btn_cancel = nullptr;

public Q_SLOTS:
    void load_quick_access_items();
    void on_sidebar_click(QListWidgetItem* item);
    void toggle_sidebar();
    void navigate_to(const QString& path);
    void update_view(const QString& path);
    void update_nav_buttons();
    void navigate_to_address();
    void go_back();
    void go_forward();
    void go_up();
    void go_home();
    void on_tree_double_click(const QModelIndex& index);

private:
    QPushButton* make_nav_button(const char* icon_file, const QString& fallback_text);
    // The folder shown; the home folder before the first.
    QString shown_folder() const;
};
