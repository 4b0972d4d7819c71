/*
 * Keeps folder sizes by path in the order they were first inserted, and carries them to and from
 * JSON in that order. The entries stand in a list, and an index maps each path to its position
 * there; insert keeps the two in step and find relies on it. Reading goes over the text twice:
 * Qt's parser checks it and supplies the values, then a small scanner walks the same bytes for the
 * order of the names. Members of the wrong shape are left out without failing the whole read.
 */
#include "devices/folder_size_cache.h"

#include "common/compact_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace {

// Reads the member names of a JSON object text in the order they stand.
// Only called on text that Qt's parser has accepted as an object, so it
// need not report errors: on anything unexpected it simply stops.
class MemberNameScanner {
public:
    explicit MemberNameScanner(const QByteArray& text)
        : m_text(text)
    {
    }

    // Works once per scanner, since m_pos is not set back. {"b":[1,"x"],"a":2} gives "b", "a"; a
    // name that occurs twice is listed twice.
    QStringList names()
    {
        QStringList found;
        skip_space();
        if (!take('{'))
            return found;
        for (;;) {
            skip_space();
            if (at_end() || peek() != '"')
                return found;
            found.append(read_string());
            skip_space();
            if (!take(':'))
                return found;
            // The whole value is stepped over, so names inside nested objects are not mistaken for
            // members of the outer one.
            skip_value();
            skip_space();
            if (!take(','))
                return found;
        }
    }

private:
    bool at_end() const { return m_pos >= m_text.size(); }
    // Does not check for the end itself; callers test at_end() first.
    char peek() const { return m_text.at(m_pos); }

    bool take(char wanted)
    {
        if (at_end() || peek() != wanted)
            return false;
        ++m_pos;
        return true;
    }

    void skip_space()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }

    int hex_digit(char c) const
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 0;
    }

    // At the opening quote; returns the decoded text and stops after the
    // closing quote. \u escapes give UTF-16 units, so pairs join by themselves.
    QString read_string()
    {
        QString out;
        ++m_pos;
        qsizetype run_start = m_pos;
        // Copies the plain bytes from run_start up to m_pos, so it must run before m_pos moves
        // past the quote or backslash that ends the run.
        auto flush = [&] {
            out += QString::fromUtf8(m_text.constData() + run_start, m_pos - run_start);
        };
        while (!at_end()) {
            const char c = peek();
            if (c == '"') {
                flush();
                ++m_pos;
                return out;
            }
            // Going byte by byte is enough: in UTF-8 each byte of a multi-byte character is 0x80
            // or above, so none can look like a quote or a backslash.
            if (c != '\\') {
                ++m_pos;
                continue;
            }
            flush();
            ++m_pos;
            if (at_end())
                return out;
            const char kind = peek();
            ++m_pos;
            switch (kind) {
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                char16_t unit = 0;
                for (int i = 0; i < 4 && !at_end(); ++i, ++m_pos)
                    unit = static_cast<char16_t>(unit * 16 + hex_digit(peek()));
                out += QChar(unit);
                break;
            }
            default: out += QLatin1Char(kind); break; // \" \\ \/
            }
            // The next run begins behind the escape, or its raw characters would be copied along
            // with the decoded one.
            run_start = m_pos;
        }
        return out;
    }

    // Steps over one value of any kind; brackets inside strings do not count.
    void skip_value()
    {
        skip_space();
        // Counts open brackets. For [12,"a]"] it rises to 1, the string is read whole together
        // with its bracket, and the last ] brings it back to 0, which ends the value.
        int depth = 0;
        while (!at_end()) {
            const char c = peek();
            if (c == '"') {
                // Called only to move past the string; the text is dropped. At depth 0 the string
                // was the entire value.
                read_string();
                if (depth == 0)
                    return;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    return; // the end of the object around the value
                --depth;
                if (depth == 0) {
                    ++m_pos;
                    return;
                }
            } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                // A number, true, false or null ends here; the comma is left in place for names()
                // to take.
                return;
            }
            ++m_pos;
        }
    }

    // Only a reference, so the text must outlive the scanner.
    const QByteArray& m_text;
    qsizetype m_pos = 0;
};

// Accepts just the pair [bytes, text] that to_json writes; for anything else the result is empty
// and from_json skips the member.
std::optional<FolderSizeCache::Size> size_from_json(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2 || !pair.at(1).isString())
        return std::nullopt;
    // Only a JSON integer is a byte total; 1280.5 or 1e3 are not.
    const QVariant bytes = pair.at(0).toVariant();
    if (bytes.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return FolderSizeCache::Size{bytes.toLongLong(), pair.at(1).toString()};
}

} // namespace

void FolderSizeCache::insert(const QString& path, const Size& size)
{
    const auto found = m_index.constFind(path);
    if (found != m_index.constEnd()) {
        // A known path keeps its place in the order; only its size changes.
        m_entries[*found].size = size;
        return;
    }
    // Must come before the append: the current count is the position the new entry is about to
    // get, 2 when two entries exist.
    m_index.insert(path, m_entries.size());
    m_entries.append({path, size});
}

// The pointer leads into the list, so it should not be kept across an insert, which may move the
// entries.
const FolderSizeCache::Size* FolderSizeCache::find(const QString& path) const
{
    const auto found = m_index.constFind(path);
    return found == m_index.constEnd() ? nullptr : &m_entries.at(*found).size;
}

QString FolderSizeCache::to_json() const
{
    compact_json::Writer writer;
    writer.begin_object();
    for (const Entry& entry : m_entries) {
        writer.key(entry.path);
        writer.begin_array();
        // The number comes first and the text second, the order in which size_from_json reads
        // them.
        writer.value(QJsonValue(entry.size.bytes));
        writer.value(entry.size.text);
        writer.end_array();
    }
    writer.end_object();
    return writer.text();
}

// Fails only when the text is not valid JSON or its top level is no object; error may be null and
// is written only then. An object without usable members gives an empty cache.
std::optional<FolderSizeCache> FolderSizeCache::from_json(const QByteArray& json, QString* error)
{
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        if (error)
            *error = parse_error.errorString() + QStringLiteral(" at offset ") + QString::number(parse_error.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("the top level is not an object");
        return std::nullopt;
    }
    // Qt's object keeps its members sorted by name; the order of the file
    // comes from reading the names ourselves.
    const QJsonObject object = document.object();
    FolderSizeCache cache;
    MemberNameScanner scanner(json);
    for (const QString& name : scanner.names()) {
        // The parsed object holds one value per name, so a repeated name has nothing to add and
        // keeps its first place.
        if (cache.contains(name))
            continue;
        // A name that the object does not hold gives an undefined value, which is no array and is
        // skipped like any other wrong shape.
        if (const std::optional<Size> size = size_from_json(object.value(name)))
            cache.insert(name, *size);
    }
    return cache;
}
