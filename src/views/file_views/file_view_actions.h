#pragma once

#include "views/file_views/set_aside_selection_model.h"
#include "views/operations/undo_record.h"

#include <QModelIndex>
#include <QStringList>

#include <functional>
#include <optional>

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
    // its selected indexes; only those of rows in the folder shown (in the
    // details view, also in the folders expanded below it).
    QStringList get_selected_paths() const;

    // Selects every item the view shows, and says so when the folder holds
    // items it cannot show.
    void select_all();

    void show_item_context_menu(const QModelIndex& index, const QPoint& global_pos);
    void open_in_console(const QString& path);
    void show_properties(const QString& path);

    // Puts back a selection the view's selection model holds aside while
    // rows leave, so that what is read or changed next is whole.
    void put_back_selection() const;
    // Nothing selected and no current item, as a view starts in a folder it
    // is shown. A part set aside goes without being put back first, so this
    // costs in step with the selection's ranges, not the folder's rows.
    void forget_selection();
    // The rows inside `folder` leave the selection, at any depth, and the
    // current item moves up to `folder` when it was among them: they went
    // out of sight as the folder was collapsed. Costs in step with the
    // folders rows were selected in, never the selection's size or the
    // folder's rows (SetAsideSelectionModel::deselect_inside).
    void forget_selection_inside(const QModelIndex& folder);

    // The file model's path of a view index, mapped through the filter
    // model; empty when there is none.
    QString path_of(const QModelIndex& view_index) const;

    // Clipboard: the selection, or `path` when nothing is selected.
    void copy_to_clipboard(const QString& path = QString());
    void cut_to_clipboard(const QString& path = QString());
    // Copies the clipboard's items into `target_folder`, moving those this
    // view cut; a taken name becomes a " - Copy" name. An item whose name
    // the views cannot hold is refused, never read as another.
    void paste_files(const QString& target_folder);

    // Undo and redo of this view's own operations.
    void add_undo_action(const UndoRecord& record);
    void undo();
    void redo();
    void perform_undo(UndoRecord& record);
    void perform_redo(UndoRecord& record);

    void create_new_folder(const QString& folder);
    void create_new_file(const QString& folder);
    void rename_item(const QModelIndex& index);

    // Packs an item into "<path>.zip" beside it; unpacks an archive into a
    // new folder beside it.
    void compress_item(const QString& path);
    void extract_item(const QString& archive_path);

    // The selection (or `path` alone when it is not selected) copied or
    // moved into a folder the user picks.
    void copy_file_to(const QString& path = QString());
    void move_file_to(const QString& path = QString());

    // Moves one item to the desktop's trash; true when it is there.
    bool send_to_trash(const QString& native_path);
    // Moves the selection (or `path` alone when it is not selected) to the
    // trash after asking, with the shared model's workers paused.
    void delete_item(const QString& path = QString());

    QStringList _cut_paths;
    QList<UndoRecord> _undo_stack;
    QList<UndoRecord> _redo_stack;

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
    virtual void emit_notice(const QString& text) = 0;

    QAbstractItemView* view() const { return m_view; }

private:
    void show_empty_area_menu(const QPoint& global_pos);
    // The selected paths when `path` is among them, else `path` alone;
    // without a path, the selected paths.
    QStringList chosen_items(const QString& path) const;
    // Copy to and Move to: asks for a folder (starting beside the first
    // item), then runs `step` for each item, one box each for the failures.
    void for_each_item_into_chosen_folder(
        const QString& path, const QString& failure,
        const std::function<void(const QString& item, const QString& destination)>& step);
    void error_box(const QString& text);
    // False, after a box that starts with `failure`, when the view cannot
    // hold `path`.
    bool holds(const QString& path, const QString& failure);
    // False, after a box that starts with `failure`, when the view cannot act
    // at `path` (make items in it, describe it): it shows no folder there (the
    // drive list), or cannot hold it.
    bool acts_at(const QString& path, const QString& failure);
    // The path of `name` inside `folder`; none, after a box that starts with
    // `failure`, when `folder` is no full path or the view cannot hold the
    // result.
    std::optional<QString> path_inside(const QString& folder, const QString& name, const QString& failure);
    void set_source_workers_paused(bool paused);

    QAbstractItemView* m_view;
    // Trash processes events while it waits; a second request meanwhile
    // is ignored rather than run inside the first.
    bool m_trash_running = false;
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

    // Every change of folder comes through here. A view shown another folder
    // starts with nothing selected there: rows left selected in the folder it
    // showed would be copied, cut or trashed unseen.
    void setRootIndex(const QModelIndex& index) override
    {
        const bool another_folder = index != this->rootIndex();
        ViewBase::setRootIndex(index);
        // Once the view stands in the new folder: the old rows it is told
        // of then cost it no layout of the folder left.
        if (another_folder)
            forget_selection();
    }

    // Every model comes with a selection model whose cost per row leaving
    // does not grow with the selection.
    void setModel(QAbstractItemModel* model) override
    {
        if (model && model == this->model())
            return;
        QItemSelectionModel* previous = this->selectionModel();
        ViewBase::setModel(model);
        QItemSelectionModel* plain = this->selectionModel();
        if (model) {
            this->setSelectionModel(new SetAsideSelectionModel(model, this));
            delete plain;
        }
        if (previous && previous->parent() == this)
            delete previous;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { handle_mouse_press(event); }
    void keyPressEvent(QKeyEvent* event) override { handle_key_press(event); }
    void contextMenuEvent(QContextMenuEvent* event) override { handle_context_menu(event); }

    QModelIndexList selectedIndexes() const override
    {
        put_back_selection();
        return ViewBase::selectedIndexes();
    }

    QModelIndexList view_selected_indexes() const override { return this->selectedIndexes(); }
    void base_mouse_press(QMouseEvent* event) override { ViewBase::mousePressEvent(event); }
    void base_key_press(QKeyEvent* event) override { ViewBase::keyPressEvent(event); }
};
