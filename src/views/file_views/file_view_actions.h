#pragma once

#include <QModelIndex>
#include <QStringList>

class QAbstractItemView;
class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QPoint;

// The behaviour the three file views share: turning the view's root and
// selection into paths, the mouse and key handling, both context menus,
// opening the terminal and the properties dialog. Each view object carries
// its own state, so a cut in one view is a copy when pasted in another.
//
// The views combine it with a Qt view class through FileActionsView below;
// it reaches its view through the QAbstractItemView it is given.
class FileViewActions {
public:
    virtual ~FileViewActions() = default;

    FileViewActions(const FileViewActions&) = delete;
    FileViewActions& operator=(const FileViewActions&) = delete;

    // Per-view state; called by each view's constructor.
    void init_actions();

    // The folder the view shows, or the home folder when it has no model.
    QString get_current_path() const;
    // The selected items' paths, each once, in the order the view reports
    // its selected indexes.
    QStringList get_selected_paths() const;

    void show_item_context_menu(const QModelIndex& index, const QPoint& global_pos);
    void open_in_console(const QString& path);
    void show_properties(const QString& path);

    // The file model's path of a view index, mapped through the filter
    // model; empty when there is none.
    QString path_of(const QModelIndex& view_index) const;

    QStringList _cut_paths;

protected:
    explicit FileViewActions(QAbstractItemView* view);

    // Event handling that takes the place of the Qt view's own.
    void handle_mouse_press(QMouseEvent* event);
    void handle_key_press(QKeyEvent* event);
    void handle_context_menu(QContextMenuEvent* event);

    // What only the concrete view can do.
    virtual QModelIndexList view_selected_indexes() const = 0;
    virtual void base_mouse_press(QMouseEvent* event) = 0;
    virtual void base_key_press(QKeyEvent* event) = 0;
    virtual void emit_open_terminal(const QString& path) = 0;

    QAbstractItemView* view() const { return m_view; }

private:
    void show_empty_area_menu(const QPoint& global_pos);

    QAbstractItemView* m_view;
};

// A Qt item view with the file-view behaviour in place of its own event
// handlers. The final classes add the signal and their own settings.
template <class ViewBase>
class FileActionsView : public ViewBase, public FileViewActions {
public:
    explicit FileActionsView(QWidget* parent)
        : ViewBase(parent)
        , FileViewActions(this)
    {
        init_actions();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { handle_mouse_press(event); }
    void keyPressEvent(QKeyEvent* event) override { handle_key_press(event); }
    void contextMenuEvent(QContextMenuEvent* event) override { handle_context_menu(event); }

    QModelIndexList view_selected_indexes() const override { return this->selectedIndexes(); }
    void base_mouse_press(QMouseEvent* event) override { ViewBase::mousePressEvent(event); }
    void base_key_press(QKeyEvent* event) override { ViewBase::keyPressEvent(event); }
};
