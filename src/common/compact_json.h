#pragma once

#include <QJsonValue>
#include <QString>

// Writes JSON in the one-line form our stored files and settings use:
// ", " between members and elements, ": " after names, no indentation, no
// final line break, and ASCII only: every other character becomes a \u escape
// (lower-case hex, surrogate pairs beyond the basic plane). "/" stays as is.
namespace compact_json {

// A JSON string literal, quotes included.
QString quote(const QString& text);

// Any JSON value. Qt keeps object members in name order, so use Writer where
// the order of members matters.
QString write(const QJsonValue& value);

// Builds a document piece by piece, keeping members in the order written.
class Writer {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(const QString& name);
    void value(const QJsonValue& value);

    const QString& text() const { return m_text; }

private:
    void before_item();

    QString m_text;
    // One entry per open object or array: true once it holds an item.
    QList<bool> m_has_items;
    bool m_after_key = false;
};

} // namespace compact_json
