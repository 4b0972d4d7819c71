#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// A map from text keys to values that remembers the order in which each key
// was first inserted. Replacing the value of a present key keeps its place;
// a key removed and inserted again goes to the end. Used where the order is
// visible to the user (aliases, theme names).
template <class Value>
class OrderedMap {
public:
    using Item = std::pair<QString, Value>;

    void insert(const QString& key, Value value)
    {
        const auto found = m_index.constFind(key);
        if (found != m_index.constEnd()) {
            m_items[*found].second = std::move(value);
            return;
        }
        m_index.insert(key, m_items.size());
        m_items.append(Item(key, std::move(value)));
    }

    // Returns whether the key was present.
    bool remove(const QString& key)
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd())
            return false;
        const qsizetype at = *found;
        m_items.removeAt(at);
        m_index.remove(key);
        for (auto it = m_index.begin(); it != m_index.end(); ++it) {
            if (*it > at)
                --*it;
        }
        return true;
    }

    bool contains(const QString& key) const { return m_index.contains(key); }

    // The value of `key`, or null when absent. Valid until the map changes.
    const Value* find(const QString& key) const
    {
        const auto found = m_index.constFind(key);
        return found == m_index.constEnd() ? nullptr : &m_items.at(*found).second;
    }

    QList<QString> keys() const
    {
        QList<QString> result;
        result.reserve(m_items.size());
        for (const Item& item : m_items)
            result.append(item.first);
        return result;
    }

    const QList<Item>& items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    QList<Item> m_items;
    QHash<QString, qsizetype> m_index;
};

// Alias name to replacement text.
using AliasTable = OrderedMap<QString>;
