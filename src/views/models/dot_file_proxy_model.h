#pragma once

#include <QSet>
#include <QSortFilterProxyModel>

// The filter-and-sort model between a file-system model and the views.
// It hides dot-named entries unless asked to show them, always hides the
// Windows profile hive files, narrows the rows to names containing the
// search text, and keeps the folder its owner navigated to (and every folder
// above it) in the model whatever the search text, so the views keep their
// root. The size column sorts by byte counts rather than by its texts.
class DotFileProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit DotFileProxyModel(QObject* parent = nullptr);

    bool show_dot() const { return m_show_dot; }
    // The search text as stored: lower-cased, not trimmed.
    const QString& name_filter() const { return m_name_filter; }
    // The owner's folder, normalised and lower-cased; empty when unset.
    const QString& current_path() const { return m_current_path; }

    // Each setter refilters and resorts, also when the value is unchanged.
    void setShowDotFiles(bool show);
    void setNameFilter(const QString& text);
    void setCurrentPath(const QString& path);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool is_current_or_above(const QModelIndex& source_index, const QString& name) const;

    bool m_show_dot = false;
    QString m_name_filter;
    QString m_current_path;
    // The lower-cased components of m_current_path: a row whose name is not
    // one of them cannot be the current folder or above it, which spares
    // building its full path for every row of a large folder.
    QSet<QString> m_current_parts;
};
