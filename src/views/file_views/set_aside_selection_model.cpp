#include "views/file_views/set_aside_selection_model.h"

#include <algorithm>

namespace {

// Up to this many ranges, Qt's own handling of a removal that does not cut
// into them costs little.
constexpr qsizetype FEW_RANGES = 8;

} // namespace

SetAsideSelectionModel::SetAsideSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(nullptr, parent)
{
    // Connected before the base class connects itself, so that a removal
    // finds the selection already set aside and every other change finds it
    // put back.
    if (model) {
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &SetAsideSelectionModel::rows_about_to_leave);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &SetAsideSelectionModel::rows_about_to_arrive);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &SetAsideSelectionModel::rows_changed);
        connect(model, &QAbstractItemModel::rowsInserted, this, &SetAsideSelectionModel::rows_changed);
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &SetAsideSelectionModel::put_back);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &SetAsideSelectionModel::drop_aside);
    }
    setModel(model);
}

void SetAsideSelectionModel::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    put_back();
    QItemSelectionModel::select(index, command);
}

void SetAsideSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    put_back();
    QItemSelectionModel::select(selection, command);
}

void SetAsideSelectionModel::clear()
{
    drop_aside();
    QItemSelectionModel::clear();
}

void SetAsideSelectionModel::reset()
{
    drop_aside();
    QItemSelectionModel::reset();
}

void SetAsideSelectionModel::drop_aside()
{
    m_aside.clear();
}

bool SetAsideSelectionModel::is_under(const Aside& aside, const QModelIndex& parent)
{
    if (aside.top_level)
        return !parent.isValid();
    return parent.isValid() && aside.parent == parent;
}

bool SetAsideSelectionModel::worth_setting_aside(const QItemSelection& selected, const QModelIndex& parent, int first,
                                                 int last) const
{
    if (selected.size() > FEW_RANGES)
        return true;
    return std::any_of(selected.cbegin(), selected.cend(), [&](const QItemSelectionRange& range) {
        return range.isValid() && range.top() <= last && range.bottom() >= first && range.parent() == parent;
    });
}

SetAsideSelectionModel::Aside& SetAsideSelectionModel::aside_for(const QModelIndex& parent, int left, int right)
{
    for (Aside& aside : m_aside) {
        if (aside.left == left && aside.right == right && is_under(aside, parent))
            return aside;
    }
    Aside aside;
    aside.parent = parent;
    aside.top_level = !parent.isValid();
    aside.left = left;
    aside.right = right;
    aside.rows.assign(std::size_t(std::max(0, model()->rowCount(parent))), 0);
    m_aside.push_back(std::move(aside));
    return m_aside.back();
}

void SetAsideSelectionModel::set_aside(const QItemSelection& selected)
{
    for (const QItemSelectionRange& range : selected) {
        if (!range.isValid())
            continue;
        Aside& aside = aside_for(range.parent(), range.left(), range.right());
        const auto top = std::clamp<std::size_t>(std::size_t(range.top()), 0, aside.rows.size());
        const auto end = std::clamp<std::size_t>(std::size_t(range.bottom()) + 1, top, aside.rows.size());
        std::fill(aside.rows.begin() + qsizetype(top), aside.rows.begin() + qsizetype(end), char(1));
    }
    // The base class's own clear, so that nothing is put back meanwhile.
    QItemSelectionModel::select(QItemSelection(), QItemSelectionModel::Clear);
    post_put_back();
}

void SetAsideSelectionModel::post_put_back()
{
    if (m_put_back_posted)
        return;
    m_put_back_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_put_back_posted = false;
            put_back();
        },
        Qt::QueuedConnection);
}

void SetAsideSelectionModel::rows_changed()
{
    m_rows_changing = std::max(0, m_rows_changing - 1);
}

void SetAsideSelectionModel::rows_about_to_leave(const QModelIndex& parent, int first, int last)
{
    ++m_rows_changing;
    if (m_aside.empty() && hasSelection()) {
        const QItemSelection selected = selection();
        if (worth_setting_aside(selected, parent, first, last))
            set_aside(selected);
    }
    for (Aside& aside : m_aside) {
        if (!is_under(aside, parent))
            continue;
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
        if (!is_under(aside, parent))
            continue;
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
    const std::vector<Aside> aside = std::move(m_aside);
    m_aside.clear();
    QItemSelection selection;
    for (const Aside& part : aside) {
        if (!part.top_level && !part.parent.isValid())
            continue;
        const QModelIndex parent = part.top_level ? QModelIndex() : QModelIndex(part.parent);
        const int rows = std::min(int(part.rows.size()), model()->rowCount(parent));
        for (int row = 0; row < rows; ++row) {
            if (!part.rows[std::size_t(row)])
                continue;
            int bottom = row;
            while (bottom + 1 < rows && part.rows[std::size_t(bottom) + 1])
                ++bottom;
            selection.append(QItemSelectionRange(model()->index(row, part.left, parent),
                                                 model()->index(bottom, part.right, parent)));
            row = bottom;
        }
    }
    if (!selection.isEmpty())
        QItemSelectionModel::select(selection, QItemSelectionModel::Select);
}
