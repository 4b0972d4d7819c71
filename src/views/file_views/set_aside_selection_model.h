#pragma once

#include <QItemSelectionModel>
#include <QPersistentModelIndex>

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
// before the model changes in any other way. Readers that ask this model
// rather than their view (whose selectedIndexes puts it back) call put_back
// first. Its model is the one it was built with.
class SetAsideSelectionModel : public QItemSelectionModel {
    Q_OBJECT

public:
    explicit SetAsideSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    // Whether a selection is set aside now.
    bool holds_aside() const { return !m_aside.empty(); }
    // Puts a selection set aside back now; nothing happens otherwise.
    void put_back();

    // Every change of the selection starts from the selection put back.
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    void clear() override;
    void reset() override;

private:
    // The rows of one parent selected across one span of columns: one flag
    // for each row the parent holds.
    struct Aside {
        QPersistentModelIndex parent;
        bool top_level = false;
        int left = 0;
        int right = 0;
        std::vector<char> rows;
    };

    void rows_about_to_leave(const QModelIndex& parent, int first, int last);
    void rows_about_to_arrive(const QModelIndex& parent, int first, int last);
    void rows_changed();
    void post_put_back();
    // Whether a removal of rows `first`..`last` of `parent` costs Qt's own
    // handling in step with the selection: it cuts into a selected range,
    // or the selection has many ranges.
    bool worth_setting_aside(const QItemSelection& selected, const QModelIndex& parent, int first, int last) const;
    void set_aside(const QItemSelection& selected);
    Aside& aside_for(const QModelIndex& parent, int left, int right);
    static bool is_under(const Aside& aside, const QModelIndex& parent);
    void drop_aside();

    std::vector<Aside> m_aside;
    bool m_put_back_posted = false;
    // Between a row change's announcement and its end, the rows set aside
    // already count the change and the model does not yet: nothing is put
    // back then.
    int m_rows_changing = 0;
};
