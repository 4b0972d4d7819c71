/*
 * Turns the bytes of a downloaded version file into a decision about updating. evaluate runs the
 * steps in order: decode yields one JSON value, the platform's entry is picked from the root
 * object, its texts are read, and compare_versions ranks the versions. Versions are held as digit
 * strings, so their parts have no size limit. The functions share no state, and faults leave as
 * exceptions: DecodeError for unreadable JSON, FormatError for a wrong shape or version text.
 */
#include "services/version_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>

#include <optional>

namespace version_file {
namespace {

// One part of a version as a whole number of any size: its sign and its
// decimal digits without leading zeros ("0" for zero, never negative).
struct WholeNumber {
    bool negative = false;
    QString digits;
};

bool is_space(QChar c)
{
    return c.isSpace();
}

// Trims white space, takes at most one sign, then reads digits to the end. " +007 " gives the
// digits "7"; "", "-" and "1 2" give nothing.
std::optional<WholeNumber> parse_part(const QString& part)
{
    qsizetype begin = 0;
    qsizetype end = part.size();
    while (begin < end && is_space(part.at(begin)))
        ++begin;
    while (end > begin && is_space(part.at(end - 1)))
        --end;
    WholeNumber number;
    if (begin < end && (part.at(begin) == QLatin1Char('+') || part.at(begin) == QLatin1Char('-'))) {
        number.negative = part.at(begin) == QLatin1Char('-');
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    bool after_digit = false;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = part.at(i);
        if (c == QLatin1Char('_')) {
            // Only single underscores between two digits.
            if (!after_digit || i + 1 >= end || part.at(i + 1).digitValue() < 0)
                return std::nullopt;
            after_digit = false;
            continue;
        }
        // digitValue alone also accepts characters such as a superscript two, so the category is
        // checked as well. Decimal digits of other scripts pass and are stored as ASCII, which
        // keeps later text comparisons valid.
        const int value = c.category() == QChar::Number_DecimalDigit ? c.digitValue() : -1;
        if (value < 0)
            return std::nullopt;
        // Leading zeros are dropped because compare_numbers takes a longer digit string for a
        // larger number.
        if (!(number.digits.isEmpty() && value == 0))
            number.digits.append(QChar(u'0' + value));
        after_digit = true;
    }
    // Only zeros were read. Clearing the sign makes "-0" equal to "0".
    if (number.digits.isEmpty()) {
        number.digits = QStringLiteral("0");
        number.negative = false;
    }
    return number;
}

int compare_numbers(const WholeNumber& a, const WholeNumber& b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    int magnitude = 0;
    // Without leading zeros, more digits means a larger number: "10" beats "9", though it sorts
    // lower as text. Text order decides only between equal lengths.
    if (a.digits.size() != b.digits.size())
        magnitude = a.digits.size() < b.digits.size() ? -1 : 1;
    else
        magnitude = a.digits.compare(b.digits) < 0 ? -1 : (a.digits == b.digits ? 0 : 1);
    // Between two negatives the larger magnitude is the lower number: -3 against -2 has magnitude
    // 1 and returns -1.
    return a.negative ? -magnitude : magnitude;
}

QList<WholeNumber> parse_version(const QString& version)
{
    QList<WholeNumber> parts;
    // split keeps empty parts, so "1..2", "1." and an empty version all reach parse_part with an
    // empty part and throw.
    for (const QString& part : version.split(QLatin1Char('.'))) {
        const std::optional<WholeNumber> number = parse_part(part);
        if (!number)
            throw FormatError(QStringLiteral("invalid version number '%1' in version '%2'")
                                  .arg(part, version)
                                  .toStdString());
        parts.append(*number);
    }
    return parts;
}

// JSON's idea of "nothing there": absent, null, false, 0, "" and empty
// containers.
bool is_blank(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return true;
    case QJsonValue::Bool:
        return !value.toBool();
    case QJsonValue::Double:
        return value.toDouble() == 0.0;
    case QJsonValue::String:
        return value.toString().isEmpty();
    case QJsonValue::Array:
        return value.toArray().isEmpty();
    case QJsonValue::Object:
        return value.toObject().isEmpty();
    }
    return false;
}

QString text_member(const QJsonValue& value, const QString& name)
{
    if (!value.isString())
        throw FormatError(QStringLiteral("'%1' is not text").arg(name).toStdString());
    return value.toString();
}

QJsonValue decode(QByteArray body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    // Wrapped in a list so that a document holding a single plain value
    // (a number, a text) reads as JSON too: it is then a wrong shape, not
    // an unreadable body.
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &parse_error);
    // The added brackets would let "1,2" through as two elements and an empty body as none, hence
    // the check for exactly one.
    if (parse_error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        const QString reason = parse_error.error != QJsonParseError::NoError ? parse_error.errorString()
                                                                              : QStringLiteral("not one JSON value");
        throw DecodeError(QStringLiteral("the version file is not valid JSON (%1)").arg(reason).toStdString());
    }
    return document.array().at(0);
}

} // namespace

int compare_versions(const QString& a, const QString& b)
{
    // Both texts are parsed in full first, so a bad part throws even when an earlier part would
    // have settled the order.
    const QList<WholeNumber> left = parse_version(a);
    const QList<WholeNumber> right = parse_version(b);
    for (qsizetype i = 0; i < left.size() && i < right.size(); ++i) {
        if (const int order = compare_numbers(left.at(i), right.at(i)))
            return order;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

Outcome evaluate(const QByteArray& body, const QString& current_version, const QString& platform_key)
{
    const QJsonValue root_value = decode(body);
    if (!root_value.isObject())
        throw FormatError("the version file is not a JSON object");
    const QJsonObject root = root_value.toObject();

    const QJsonValue entry_value = root.value(platform_key);
    // A blank entry ends here, before current_version is parsed, so a malformed current version
    // does not throw in this case.
    if (is_blank(entry_value))
        return Outcome{Outcome::Kind::NoEntry, {}, {}, {}};
    if (!entry_value.isObject())
        throw FormatError(QStringLiteral("the entry '%1' is not a JSON object").arg(platform_key).toStdString());
    const QJsonObject entry = entry_value.toObject();

    Outcome outcome;
    // Only an absent member gets the default. One that is present but null or a number throws in
    // text_member.
    outcome.latest_version = entry.contains(QStringLiteral("latest_version"))
        ? text_member(entry.value(QStringLiteral("latest_version")), QStringLiteral("latest_version"))
        : QStringLiteral("0.0.0");
    // The entry's own url wins even when it is an empty text. With neither member present,
    // target_url stays empty.
    if (entry.contains(QStringLiteral("url")))
        outcome.target_url = text_member(entry.value(QStringLiteral("url")), QStringLiteral("url"));
    else if (root.contains(QStringLiteral("fallback_url")))
        outcome.target_url = text_member(root.value(QStringLiteral("fallback_url")), QStringLiteral("fallback_url"));
    if (entry.contains(QStringLiteral("release_notes")))
        outcome.release_notes =
            text_member(entry.value(QStringLiteral("release_notes")), QStringLiteral("release_notes"));

    outcome.kind = compare_versions(outcome.latest_version, current_version) > 0 ? Outcome::Kind::UpdateAvailable
                                                                                  : Outcome::Kind::UpToDate;
    return outcome;
}

} // namespace version_file
