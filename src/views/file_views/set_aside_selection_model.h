#pragma once

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QSet>

#include <vector>

// The file views' selection model. Qt's own keeps each selected range as two
// persistent indexes, and the model updates every persistent index for each
// row that leaves; a row leaving from inside a range also splits it in two.
// The file-system model removes vanished files one row at a time, so a large
// selection would make every removed row cost in step with the selection,
// and the whole removal in step with its square.
//
// When a row leaves from inside the selection, or while the selection is made
// of many ranges, this model sets the selection aside as plain row flags, one
// per row of each parent, and keeps those in step with the rows that leave or
// arrive. It puts the selection back, merged into as few ranges as it covers,
// once the event loop takes its next turn; at once when it is changed, or
// before the model changes in any other way but a reorder (below). Readers that ask this model
// rather than their view (whose selectedIndexes puts it back) call put_back
// first. Its model is the one it was built with.
//
// A reorder of the rows (the file-system model sorts a folder after files
// arrive or change) costs Qt's own handling one persistent index per
// selected cell, each of which the file-system model looks up among its
// siblings by name. So through a layout change of a file-system model (or
// of proxy models over one) this model holds a large selection, or one set
// aside, by the file node behind each selected row, and selects the rows
// whose nodes it holds once the layout has changed, in one pass over the
// rows of each parent. The items selected stay the same, as they do on Qt's
// own path, which a small selection still takes.
//
// It also notes the folders under which rows were selected, so that the rows
// a collapse hides can leave the selection without a look at every range.
class SetAsideSelectionModel : public QItemSelectionModel {
    Q_OBJECT

public:
    explicit SetAsideSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    // Whether a selection is set aside now.
    bool holds_aside() const { return !m_aside.empty(); }
    // Puts a selection set aside back now; nothing happens otherwise.
    void put_back();
    // Takes every selected row inside `folder`, at any depth, out of the
    // selection: rows a collapse of it hides. Costs in step with the folders
    // rows were selected in; only when some lie inside `folder` does the
    // selection change, once.
    void deselect_inside(const QModelIndex& folder);

    // Every change of the selection starts from the selection put back.
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    void clear() override;
    void reset() override;

private:
    // One parent's rows across one span of columns.
    struct Span {
        QPersistentModelIndex parent;
        bool top_level = false;
        int left = 0;
        int right = 0;

        bool is_under(const QModelIndex& index) const;
        // Whether the row it was under has left the model.
        bool lost() const { return !top_level && !parent.isValid(); }
        QModelIndex parent_index() const { return top_level ? QModelIndex() : QModelIndex(parent); }
    };

    // The rows of one parent selected across one span of columns: one flag
    // for each row the parent holds.
    struct Aside : Span {
        std::vector<char> rows;
    };

    // The rows of one parent selected across one span of columns, known by
    // what stays the same of each row through a reorder.
    struct Held : Span {
        QSet<const void*> rows;
    };

    // The part of `parts` for `parent` and the columns `left`..`right`,
    // added when there is none.
    template <class Part>
    static Part& part_for(std::vector<Part>& parts, const QModelIndex& parent, int left, int right);

    void rows_about_to_leave(const QModelIndex& parent, int first, int last);
    void rows_about_to_arrive(const QModelIndex& parent, int first, int last);
    void rows_changed();
    void post_put_back();
    // Whether a removal of rows `first`..`last` of `parent` costs Qt's own
    // handling in step with the selection: it cuts into a selected range,
    // or the selection has many ranges.
    bool worth_setting_aside(const QItemSelection& selected, const QModelIndex& parent, int first, int last) const;
    void set_aside(const QItemSelection& selected);
    // The selection within `rows` rows of `parent` whose rows `selected`
    // says are selected, merged into as few ranges as it covers.
    template <class Selected>
    void append_runs(QItemSelection& selection, const QModelIndex& parent, int left, int right, int rows,
                     const Selected& selected) const;
    void drop_aside();
    // Notes the folders of rows newly selected.
    void note_folders(const QItemSelection& selected);

    class RowIdentity;
    void layout_about_to_change();
    void layout_changed();
    // Holds `selected`, or the rows set aside, by what stays the same of
    // each row.
    void hold(const QItemSelection& selected, const RowIdentity& identity);
    void hold_aside(const RowIdentity& identity);

    std::vector<Aside> m_aside;
    bool m_put_back_posted = false;
    // Between a row change's announcement and its end, the rows set aside
    // already count the change and the model does not yet: nothing is put
    // back then.
    int m_rows_changing = 0;

    std::vector<Held> m_held;
    // Layout changes announced and not yet ended: nested ones end together.
    int m_layout_changing = 0;
    // Whether the held selection left without a word, and so comes back
    // without one: the items it covers did not change.
    bool m_held_quietly = false;

    // Every folder (not the top) under which rows were selected since the
    // selection was last cleared; some may hold none any more. A selection
    // held through a reorder comes back without a word, but in the folders
    // it left.
    std::vector<QPersistentModelIndex> m_selected_in;
};
