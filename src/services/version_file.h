#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// Reading the maker's version file ("version.json"): one JSON object whose
// members are one entry per operating system plus an optional
// "fallback_url". An entry holds "latest_version", "url" and
// "release_notes".
namespace version_file {

// A version file or a version text that cannot be read as one. `what()`
// describes the fault.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A body that is not valid JSON at all.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Outcome {
    enum class Kind { UpdateAvailable, UpToDate, NoEntry };
    Kind kind = Kind::UpToDate;
    QString latest_version;
    QString target_url;
    QString release_notes;
};

// Compares dotted versions part by part as whole numbers ("0.23.10" is
// above "0.23.9"; "1.2.0" above "1.2"). Each part is a decimal integer with
// optional surrounding white space, an optional sign and single underscores
// between digits. Returns <0, 0 or >0; throws FormatError on a part that is
// not a whole number (an empty one included).
int compare_versions(const QString& a, const QString& b);

// Decides from the body of the version file whether `platform_key`'s latest
// version is above `current_version`. Throws DecodeError when the body is
// not JSON and FormatError when it is JSON of the wrong shape.
Outcome evaluate(const QByteArray& body, const QString& current_version, const QString& platform_key);

} // namespace version_file
