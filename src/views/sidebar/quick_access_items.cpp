/*
 * Turns the Quick Access entries into stored text and back. read_saved parses the text into raw
 * JSON values, valid_entry checks one value at a time and gives a typed Entry, and write makes the
 * text from typed entries. The default and cloud entries are built as raw JSON objects of the same
 * shape, so valid_entry can read them like saved ones.
 */
#include "views/sidebar/quick_access_items.h"

#include "common/compact_json.h"
#include "common/file_ops.h"
#include "common/paths.h"
#include "platform/user_folders.h"
#include "views/operations/folder_text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quick_access {

namespace {

QJsonObject make_entry(const QString& name, const QString& path)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("path"), path}};
}

} // namespace

QJsonArray read_saved(const QString& stored, QString* parse_error)
{
    // Nothing saved is an ordinary state, so it returns before the parser could report an error
    // for it.
    if (stored.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        if (parse_error)
            *parse_error = error.errorString();
        return {};
    }
    // A document whose top level is an object gives an empty array here, without a message in
    // parse_error.
    return document.array();
}

std::optional<Entry> valid_entry(const QJsonValue& value)
{
    // The conversions never fail: a value that is not an object becomes an empty object, and a
    // missing or non-text field becomes an empty string, so the one emptiness test below rejects
    // every malformed shape.
    const QJsonObject object = value.toObject();
    const QString name = object.value(QStringLiteral("name")).toString();
    const QString path = object.value(QStringLiteral("path")).toString();
    if (name.isEmpty() || path.isEmpty())
        return std::nullopt;
    // A relative path (an older run could store one) is read at home, never
    // in whatever folder is shown when the entry is clicked.
    return Entry{name, folder_text::as_full_path(path, platform::home_dir())};
}

QString describe(const QJsonValue& value)
{
    return compact_json::write(value);
}

QJsonArray default_entries(bool with_pictures)
{
    QJsonArray entries{
        make_entry(QStringLiteral("Home"), platform::home_dir()),
        make_entry(QStringLiteral("Desktop"), platform::named_folder(platform::NamedFolder::Desktop)),
        make_entry(QStringLiteral("Documents"), platform::named_folder(platform::NamedFolder::Documents)),
        make_entry(QStringLiteral("Downloads"), platform::named_folder(platform::NamedFolder::Downloads)),
    };
    if (with_pictures)
        entries.append(make_entry(QStringLiteral("Pictures"), platform::named_folder(platform::NamedFolder::Pictures)));
    return entries;
}

QString cloud_pictures_path()
{
    return paths::join(paths::join(platform::home_dir(), QStringLiteral("OneDrive")),
                       QStringLiteral("Pictures"));
}

bool add_cloud_pictures(QJsonArray& entries)
{
    const QString path = cloud_pictures_path();
    if (!fsops::exists(path))
        return false;
    // Paths are compared as exact text, and names are not compared at all. A list that already has
    // a "Pictures" entry for another folder therefore gets a second entry of that name.
    for (const QJsonValue& entry : entries) {
        if (entry.toObject().value(QStringLiteral("path")).toString() == path)
            return false;
    }
    entries.append(make_entry(QStringLiteral("Pictures"), path));
    return true;
}

QString write(const QList<Entry>& entries)
{
    compact_json::Writer writer;
    // The array is opened and closed even for an empty list, so a list emptied on purpose is still
    // written as JSON.
    writer.begin_array();
    for (const Entry& entry : entries) {
        writer.begin_object();
        writer.key(QStringLiteral("name"));
        writer.value(entry.name);
        writer.key(QStringLiteral("path"));
        writer.value(entry.path);
        writer.end_object();
    }
    writer.end_array();
    return writer.text();
}

} // namespace quick_access
