/*
 * Produces one-line ASCII JSON in two ways: write walks a finished value recursively and joins its
 * parts, while Writer appends to one growing string as its calls arrive and passes single values
 * on to write. Names and strings both go through quote. Writer's begin and end calls must pair up,
 * and inside an object a key call must come before each value or nested container.
 */
#include "common/compact_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <cmath>

namespace compact_json {
namespace {

void append_hex_escape(QString& out, char16_t unit)
{
    static const char digits[] = "0123456789abcdef";
    out += QStringLiteral("\\u");
    // Takes the highest four bits first, so 0x00E9 gives 0, 0, e, 9.
    for (int shift = 12; shift >= 0; shift -= 4)
        out += QLatin1Char(digits[(unit >> shift) & 0xF]);
}

QString number_text(double number)
{
    // The bound keeps the cast within qint64, and below 2^53 whole doubles are exact. Negative
    // zero passes as well and comes out as 0.
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9.007199254740992e15)
        return QString::number(static_cast<qint64>(number));
    // 17 significant digits bring back the same double when read, though 0.1 is written as
    // 0.10000000000000001.
    return QString::number(number, 'g', 17);
}

} // namespace

QString quote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        switch (unit) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        default:
            // UTF-16 units beyond ASCII are escaped one by one, which writes
            // characters outside the basic plane as surrogate pairs.
            if (unit < 0x20 || unit > 0x7E)
                append_hex_escape(out, unit);
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString write(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // A value made from an integer keeps all 64 bits; going through a
        // double would round totals beyond 2^53.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return number_text(number.toDouble());
    }
    case QJsonValue::String:
        return quote(value.toString());
    case QJsonValue::Array: {
        QStringList items;
        for (const QJsonValue& item : value.toArray())
            items.append(write(item));
        // With no items the join is empty, which leaves [].
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList members;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            members.append(quote(it.key()) + QStringLiteral(": ") + write(it.value()));
        return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return QStringLiteral("null");
}

void Writer::before_item()
{
    // The key has already dealt with the comma, so its value must not add another.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // With nothing open there is no separator: two values written at the top level would run
    // together.
    if (!m_has_items.isEmpty()) {
        if (m_has_items.last())
            m_text += QStringLiteral(", ");
        m_has_items.last() = true;
    }
}

void Writer::begin_object()
{
    before_item();
    m_text += QLatin1Char('{');
    // Added after before_item, which has to mark the enclosing container and not this new one.
    m_has_items.append(false);
}

void Writer::end_object()
{
    // Needs a matching begin call, as removeLast requires a non-empty list.
    m_has_items.removeLast();
    m_text += QLatin1Char('}');
}

void Writer::begin_array()
{
    before_item();
    m_text += QLatin1Char('[');
    m_has_items.append(false);
}

void Writer::end_array()
{
    m_has_items.removeLast();
    m_text += QLatin1Char(']');
}

void Writer::key(const QString& name)
{
    before_item();
    m_text += quote(name) + QStringLiteral(": ");
    // Set only after before_item, which would otherwise clear the flag and leave out the comma
    // before this name.
    m_after_key = true;
}

void Writer::value(const QJsonValue& item)
{
    before_item();
    m_text += write(item);
}

} // namespace compact_json
