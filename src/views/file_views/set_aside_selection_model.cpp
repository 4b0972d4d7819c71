/*
 * Keeps a large selection cheap while rows leave, arrive or are reordered. The model's signals
 * drive it: an announced removal can turn the selected ranges into row flags in m_aside, later
 * removals and insertions edit those flags, and put_back makes ranges of them again. An announced
 * reorder instead moves the selection, or the flags, into m_held under node pointers, and
 * layout_changed selects the same nodes at their new rows. Both ways share part_for to group rows
 * by parent and columns, and append_runs to build ranges. Two counters tell when the model is
 * between an announcement and its end.
 */
#include "views/file_views/set_aside_selection_model.h"

#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Up to this many ranges, Qt's own handling of a removal that does not cut
// into them costs little.
constexpr qsizetype FEW_RANGES = 8;

// Up to this many selected cells, Qt's own handling of a reorder (a look-up
// of each among its row's siblings) costs little.
constexpr qsizetype FEW_CELLS = 64;

// Whether `index` is `folder` or lies inside it.
bool lies_within(QModelIndex index, const QModelIndex& folder)
{
    // The climb ends at the invalid root without comparing it, so an invalid `folder` contains
    // nothing.
    for (; index.isValid(); index = index.parent()) {
        if (index == folder)
            return true;
    }
    return false;
}

qsizetype cell_count(const QItemSelection& selection)
{
    qsizetype cells = 0;
    for (const QItemSelectionRange& range : selection) {
        if (range.isValid())
            cells += qsizetype(range.height()) * range.width();
    }
    return cells;
}

} // namespace

// What stays the same of a row while a file-system model reorders its rows:
// the node behind its indexes, their internal pointer, reached through the
// proxy models above it. Other models offer nothing as cheap.
class SetAsideSelectionModel::RowIdentity {
public:
    // Walks from the selection's own model down to its source and stores the proxies outermost
    // first, the order in which `of` has to map through them. A chain that ends in anything but a
    // QFileSystemModel, null included, stays unknown.
    explicit RowIdentity(const QAbstractItemModel* model)
    {
        while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
            m_proxies.push_back(proxy);
            model = proxy->sourceModel();
        }
        m_known = qobject_cast<const QFileSystemModel*>(model) != nullptr;
    }

    bool known() const { return m_known; }

    // `index` must belong to the outermost model. Any column of a row gives the same node, so
    // callers ask for one column only.
    const void* of(QModelIndex index) const
    {
        for (const QAbstractProxyModel* proxy : m_proxies)
            index = proxy->mapToSource(index);
        return index.internalPointer();
    }

private:
    std::vector<const QAbstractProxyModel*> m_proxies;
    bool m_known = false;
};

// The base class gets no model here, which leaves its connections to setModel below; slots run in
// the order they were connected.
SetAsideSelectionModel::SetAsideSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(nullptr, parent)
{
    // Connected before the base class connects itself, so that a removal
    // finds the selection already set aside and every other change finds it
    // put back.
    if (model) {
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &SetAsideSelectionModel::rows_about_to_leave);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &SetAsideSelectionModel::rows_about_to_arrive);
        // Each end signal takes back one count made by its announcement.
        connect(model, &QAbstractItemModel::rowsRemoved, this, &SetAsideSelectionModel::rows_changed);
        connect(model, &QAbstractItemModel::rowsInserted, this, &SetAsideSelectionModel::rows_changed);
        // Moved rows or changed columns would make the flags or the column spans wrong, and
        // nothing here adjusts them for that, so they become ranges first.
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                &SetAsideSelectionModel::layout_about_to_change);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &SetAsideSelectionModel::drop_aside);
    }
    // Stays silent while a reorder blocks this model's signals, so the noted folders are then left
    // as they were.
    connect(this, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { note_folders(selected); });
    setModel(model);
    // After the base class's own, which finds nothing saved when this model
    // holds the selection.
    if (model)
        connect(model, &QAbstractItemModel::layoutChanged, this, &SetAsideSelectionModel::layout_changed);
}

// Putting back first matters for commands such as Toggle or Deselect: they would otherwise act on
// the empty selection left while flags are held.
void SetAsideSelectionModel::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    put_back();
    QItemSelectionModel::select(index, command);
}

// Code in this class that changes the selection names QItemSelectionModel::select outright, to get
// past this override and its put_back.
void SetAsideSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    put_back();
    QItemSelectionModel::select(selection, command);
}

// Flags left behind here would be selected again by the queued put_back.
void SetAsideSelectionModel::clear()
{
    drop_aside();
    QItemSelectionModel::clear();
    m_selected_in.clear();
}

void SetAsideSelectionModel::reset()
{
    drop_aside();
    QItemSelectionModel::reset();
    m_selected_in.clear();
}

// Leaves both change counters alone, because a change already announced still sends its end
// signal. A put_back already posted then finds nothing to do.
void SetAsideSelectionModel::drop_aside()
{
    m_aside.clear();
    m_held.clear();
}

void SetAsideSelectionModel::note_folders(const QItemSelection& selected)
{
    // Ranges of one folder tend to come one after another.
    QModelIndex last;
    for (const QItemSelectionRange& range : selected) {
        const QModelIndex folder = range.parent();
        // Rows at the top level have no folder that could collapse over them, so they are not
        // noted.
        if (!folder.isValid() || folder == last)
            continue;
        last = folder;
        if (std::find(m_selected_in.cbegin(), m_selected_in.cend(), folder) == m_selected_in.cend())
            m_selected_in.emplace_back(folder);
    }
}

// Works from the noted folders instead of the selected ranges. With rows selected in a/b and in c,
// collapsing a deselects all rows of a/b, drops a/b from the list and leaves c alone.
void SetAsideSelectionModel::deselect_inside(const QModelIndex& folder)
{
    put_back();
    QItemSelection inside;
    // The predicate also gathers the ranges, so a folder leaves the list in the same pass that
    // collects its rows. Folders no longer in the model are dropped on the way.
    std::erase_if(m_selected_in, [&](const QPersistentModelIndex& held) {
        if (!held.isValid())
            return true;
        // A noted folder equal to `folder` counts as inside: its rows are hidden too, while its
        // own row belongs to its parent and stays selected.
        if (!lies_within(held, folder))
            return false;
        // Every row of it goes, at once: none of them is in sight.
        const int rows = model()->rowCount(held);
        const int columns = model()->columnCount(held);
        // An empty folder has no last row to end a range at.
        if (rows > 0 && columns > 0)
            inside.append(QItemSelectionRange(model()->index(0, 0, held), model()->index(rows - 1, columns - 1, held)));
        return true;
    });
    if (!inside.isEmpty())
        QItemSelectionModel::select(inside, QItemSelectionModel::Deselect);
}

// An invalid persistent parent can mean the top level or a row that has left, and only top_level
// tells them apart. Without the validity check, a lost part would match the top level.
bool SetAsideSelectionModel::Span::is_under(const QModelIndex& index) const
{
    if (top_level)
        return !index.isValid();
    return index.isValid() && parent == index;
}

template <class Part>
Part& SetAsideSelectionModel::part_for(std::vector<Part>& parts, const QModelIndex& parent, int left, int right)
{
    for (Part& part : parts) {
        if (part.left == left && part.right == right && part.is_under(parent))
            return part;
    }
    Part part;
    part.parent = parent;
    part.top_level = !parent.isValid();
    part.left = left;
    part.right = right;
    parts.push_back(std::move(part));
    return parts.back();
}

template <class Selected>
void SetAsideSelectionModel::append_runs(QItemSelection& selection, const QModelIndex& parent, int left, int right,
                                         int rows, const Selected& selected) const
{
    for (int row = 0; row < rows; ++row) {
        if (!selected(row))
            continue;
        int bottom = row;
        while (bottom + 1 < rows && selected(bottom + 1))
            ++bottom;
        selection.append(QItemSelectionRange(model()->index(row, left, parent), model()->index(bottom, right, parent)));
        row = bottom;
    }
}

bool SetAsideSelectionModel::worth_setting_aside(const QItemSelection& selected, const QModelIndex& parent, int first,
                                                 int last) const
{
    if (selected.size() > FEW_RANGES)
        return true;
    // Both ends are inclusive. For a selected range 5..9, removing rows 9..12 of the same parent
    // counts as a cut, and removing 2..3 does not.
    return std::any_of(selected.cbegin(), selected.cend(), [&](const QItemSelectionRange& range) {
        return range.isValid() && range.top() <= last && range.bottom() >= first && range.parent() == parent;
    });
}

// Runs before the rows leave, so the flags still count them; rows_about_to_leave erases them right
// after. A range 2..4 in a folder of 6 rows becomes 0, 0, 1, 1, 1, 0.
void SetAsideSelectionModel::set_aside(const QItemSelection& selected)
{
    for (const QItemSelectionRange& range : selected) {
        if (!range.isValid())
            continue;
        Aside& aside = part_for(m_aside, range.parent(), range.left(), range.right());
        if (aside.rows.empty())
            aside.rows.assign(std::size_t(std::max(0, model()->rowCount(range.parent()))), 0);
        // Clamped so that a range reaching past the row count writes nothing outside the flags.
        const auto top = std::clamp<std::size_t>(std::size_t(range.top()), 0, aside.rows.size());
        const auto end = std::clamp<std::size_t>(std::size_t(range.bottom()) + 1, top, aside.rows.size());
        std::fill(aside.rows.begin() + qsizetype(top), aside.rows.begin() + qsizetype(end), char(1));
    }
    // The base class's own clear, so that nothing is put back meanwhile.
    QItemSelectionModel::select(QItemSelection(), QItemSelectionModel::Clear);
    post_put_back();
}

// Keeps at most one call waiting, however many rows leave in one turn.
void SetAsideSelectionModel::post_put_back()
{
    if (m_put_back_posted)
        return;
    m_put_back_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before the call, because put_back posts again when rows are still changing.
            m_put_back_posted = false;
            put_back();
        },
        Qt::QueuedConnection);
}

void SetAsideSelectionModel::rows_changed()
{
    // Held at zero, since a negative count would hide the start of a later change and let put_back
    // run in the middle of it.
    m_rows_changing = std::max(0, m_rows_changing - 1);
}

void SetAsideSelectionModel::rows_about_to_leave(const QModelIndex& parent, int first, int last)
{
    ++m_rows_changing;
    // Only a removal that finds no flags pays for reading the selection; those that follow just
    // erase flags.
    if (m_aside.empty() && hasSelection()) {
        const QItemSelection selected = selection();
        if (worth_setting_aside(selected, parent, first, last))
            set_aside(selected);
    }
    for (Aside& aside : m_aside) {
        if (!aside.is_under(parent))
            continue;
        // Removing rows 1..2 from flags 1, 1, 0, 1 gives begin 1 and end 3, and leaves 1, 1.
        const auto begin = std::min(std::size_t(std::max(first, 0)), aside.rows.size());
        const auto end = std::clamp(std::size_t(std::max(last, 0)) + 1, begin, aside.rows.size());
        aside.rows.erase(aside.rows.begin() + qsizetype(begin), aside.rows.begin() + qsizetype(end));
    }
    // A set-aside range inside a row that leaves loses its parent, and is
    // dropped when the selection is put back.
}

void SetAsideSelectionModel::rows_about_to_arrive(const QModelIndex& parent, int first, int last)
{
    ++m_rows_changing;
    for (Aside& aside : m_aside) {
        if (!aside.is_under(parent))
            continue;
        // Arriving rows come in unselected and push later flags down: one row arriving at 1 turns
        // 1, 1 into 1, 0, 1, which goes back as two ranges.
        const auto at = std::min(std::size_t(std::max(first, 0)), aside.rows.size());
        aside.rows.insert(aside.rows.begin() + qsizetype(at), std::size_t(last - first + 1), char(0));
    }
}

void SetAsideSelectionModel::put_back()
{
    if (m_aside.empty())
        return;
    if (m_rows_changing > 0) {
        post_put_back();
        return;
    }
    // Taken out of the member before anything is selected, because a slot on selectionChanged may
    // call back into this model and must not find the same flags again.
    const std::vector<Aside> aside = std::move(m_aside);
    m_aside.clear();
    QItemSelection selection;
    for (const Aside& part : aside) {
        if (part.lost())
            continue;
        const QModelIndex parent = part.parent_index();
        // The smaller count keeps both the flag look-up and the indexes within bounds.
        const int rows = std::min(int(part.rows.size()), model()->rowCount(parent));
        append_runs(selection, parent, part.left, part.right, rows,
                    [&part](int row) { return part.rows[std::size_t(row)] != 0; });
    }
    // Adds to the selection, so whatever was selected in the meantime stays.
    if (!selection.isEmpty())
        QItemSelectionModel::select(selection, QItemSelectionModel::Select);
}

// ---------------------------------------------------------------- reorders

void SetAsideSelectionModel::layout_about_to_change()
{
    // Only the outermost of nested layout changes saves anything; inner ones are just counted.
    if (m_layout_changing++ > 0)
        return;
    const RowIdentity identity(model());
    if (!m_aside.empty()) {
        // Its rows are flags by position, which the reorder scrambles. It
        // was cleared aloud when it was set aside, and comes back aloud.
        if (m_rows_changing == 0 && identity.known()) {
            hold_aside(identity);
            m_held_quietly = false;
        } else {
            // Without node identity the flags have to be ranges before the reorder, so that Qt
            // carries them. While rows are changing, put_back only posts itself.
            put_back();
        }
        return;
    }
    if (!identity.known() || !hasSelection())
        return;
    const QItemSelection selected = selection();
    // 16 rows of 4 columns make 64 cells and stay with Qt; 17 rows make 68 and are held here.
    if (cell_count(selected) <= FEW_CELLS)
        return;
    hold(selected, identity);
    // Cleared and selected again without a word, as Qt's own handling
    // carries a selection through a reorder.
    const QSignalBlocker quiet(this);
    // Runs before the base class's own slot for this signal, which then has no selected cell to
    // save.
    QItemSelectionModel::select(QItemSelection(), QItemSelectionModel::Clear);
    m_held_quietly = true;
}

// The node pointers are only compared, never followed, and serve for the length of one layout
// change.
void SetAsideSelectionModel::hold(const QItemSelection& selected, const RowIdentity& identity)
{
    for (const QItemSelectionRange& range : selected) {
        if (!range.isValid())
            continue;
        Held& held = part_for(m_held, range.parent(), range.left(), range.right());
        for (int row = range.top(); row <= range.bottom(); ++row)
            held.rows.insert(identity.of(model()->index(row, range.left(), range.parent())));
    }
}

void SetAsideSelectionModel::hold_aside(const RowIdentity& identity)
{
    for (const Aside& part : m_aside) {
        if (part.lost())
            continue;
        const QModelIndex parent = part.parent_index();
        const int rows = std::min(int(part.rows.size()), model()->rowCount(parent));
        Held& held = part_for(m_held, parent, part.left, part.right);
        for (int row = 0; row < rows; ++row) {
            if (part.rows[std::size_t(row)])
                held.rows.insert(identity.of(model()->index(row, part.left, parent)));
        }
    }
    // A queued put_back now finds no flags, so the rows come back through layout_changed instead.
    m_aside.clear();
}

void SetAsideSelectionModel::layout_changed()
{
    // Ignores an end without a counted start, and waits for the outermost of nested changes.
    if (m_layout_changing == 0 || --m_layout_changing > 0 || m_held.empty())
        return;
    const std::vector<Held> held = std::move(m_held);
    m_held.clear();
    const RowIdentity identity(model());
    QItemSelection selection;
    for (const Held& part : held) {
        if (part.lost())
            continue;
        const QModelIndex parent = part.parent_index();
        // Rows are found again by node: two held from rows 0 and 5 that now sit at 2 and 3 come
        // back as the single range 2..3.
        append_runs(selection, parent, part.left, part.right, model()->rowCount(parent), [&](int row) {
            return part.rows.contains(identity.of(model()->index(row, part.left, parent)));
        });
    }
    if (selection.isEmpty())
        return;
    // A blocker given null blocks nothing, so a selection that was cleared aloud is announced
    // again here.
    const QSignalBlocker quiet(m_held_quietly ? this : nullptr);
    QItemSelectionModel::select(selection, QItemSelectionModel::Select);
}
