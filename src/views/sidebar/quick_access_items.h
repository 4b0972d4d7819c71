#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

// The stored form of the Quick Access entries (setting "quick_access_items"):
// a JSON array of objects with "name" and "path", written on one line in the
// compact ASCII form.
namespace quick_access {

struct Entry {
    QString name;
    QString path;
};

// The saved entries, as JSON values (each one still to be checked with
// valid_entry). An absent or empty text, text that is not JSON, and JSON that
// is not an array all give an empty list; `parse_error` receives the
// parser's message when the text is not JSON.
QJsonArray read_saved(const QString& stored, QString* parse_error = nullptr);

// The "name" and "path" of an entry when both are non-empty texts; a
// relative path is taken as the folder it names in the home folder.
std::optional<Entry> valid_entry(const QJsonValue& value);

// The entry's text form for log lines.
QString describe(const QJsonValue& value);

// The standard folders offered when nothing is saved: Home, Desktop,
// Documents and Downloads, with Pictures too when `with_pictures` is set.
QJsonArray default_entries(bool with_pictures);

// The cloud pictures folder ("OneDrive/Pictures" in the home folder).
QString cloud_pictures_path();

// Appends the cloud pictures entry when that folder exists and no entry
// already has exactly its path. Returns whether it was added.
bool add_cloud_pictures(QJsonArray& entries);

// The stored text for the entries, in order.
QString write(const QList<Entry>& entries);

} // namespace quick_access
