#include "terminal/ansi_renderer.h"

#include <QRegularExpression>

#include <climits>
#include <optional>

namespace ansi {
namespace {

const QChar ESC(0x1b);

const QRegularExpression& sgr_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\x1b\\[([0-9;]*)m"));
    return pattern;
}

// Parameters hold digits only, so any non-empty one is a number; numbers too
// large for the type saturate, which every rule treats like any other
// out-of-range value.
std::optional<long long> parameter_value(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    long long value = 0;
    for (const QChar c : text) {
        const int digit = c.unicode() - '0';
        if (digit < 0 || digit > 9)
            return std::nullopt;
        if (value > (LLONG_MAX - digit) / 10)
            return LLONG_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// The digits of a number written the way its value reads: no leading zeros.
QString decimal_text(const QString& digits)
{
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

QString palette_colour(const QStringList& palette, long long index)
{
    // Theme files are checked to hold 16 colours; should a shorter palette
    // reach here all the same, the standard colour stands in.
    if (index >= 0 && index < palette.size())
        return palette.at(index);
    return standard_colours().at(index);
}

QString replace_sequence(const QString& parameters, const QStringList& palette, const QString& fg, const QString& bg)
{
    const QStringList params = parameters.split(QLatin1Char(';'));
    if (params.size() == 1 && params.first().isEmpty())
        return QStringLiteral("</span>");

    QStringList styles;
    QString result;
    const qsizetype count = params.size();
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<long long> code = parameter_value(params.at(i));
        if (!code)
            continue;
        const long long c = *code;
        if (c == 0) {
            result += QStringLiteral("</span>");
            styles.clear();
        } else if (c == 1) {
            styles.append(QStringLiteral("font-weight:bold"));
        } else if (c == 3) {
            styles.append(QStringLiteral("font-style:italic"));
        } else if (c == 4) {
            styles.append(QStringLiteral("text-decoration:underline"));
        } else if (c >= 30 && c <= 37) {
            styles.append(QStringLiteral("color:") + palette_colour(palette, c - 30));
        } else if (c >= 40 && c <= 47) {
            styles.append(QStringLiteral("background-color:") + palette_colour(palette, c - 40));
        } else if (c >= 90 && c <= 97) {
            styles.append(QStringLiteral("color:") + palette_colour(palette, c - 90 + 8));
        } else if (c >= 100 && c <= 107) {
            styles.append(QStringLiteral("background-color:") + palette_colour(palette, c - 100 + 8));
        } else if (c == 39) {
            styles.append(QStringLiteral("color:") + fg);
        } else if (c == 49) {
            styles.append(QStringLiteral("background-color:") + bg);
        } else if (c == 38 || c == 48) {
            const QString property = c == 38 ? QStringLiteral("color:") : QStringLiteral("background-color:");
            if (i + 2 < count && params.at(i + 1) == QLatin1String("5")) {
                if (const std::optional<long long> index = parameter_value(params.at(i + 2))) {
                    styles.append(property + xterm_colour(*index));
                    i += 2;
                }
            } else if (i + 4 < count && params.at(i + 1) == QLatin1String("2")) {
                const QString r = params.at(i + 2);
                const QString g = params.at(i + 3);
                const QString b = params.at(i + 4);
                if (parameter_value(r) && parameter_value(g) && parameter_value(b)) {
                    styles.append(property + QStringLiteral("rgb(") + decimal_text(r) + QLatin1Char(',')
                                  + decimal_text(g) + QLatin1Char(',') + decimal_text(b) + QLatin1Char(')'));
                    i += 4;
                }
            }
        }
    }
    if (!styles.isEmpty())
        result += QStringLiteral("<span style=\"") + styles.join(QLatin1Char(';')) + QStringLiteral("\">");
    return result;
}

QString two_hex(int value)
{
    return QString::number(value, 16).rightJustified(2, QLatin1Char('0'));
}

} // namespace

const QStringList& standard_colours()
{
    static const QStringList colours = {
        QStringLiteral("#000000"), QStringLiteral("#cd3131"), QStringLiteral("#0dbc79"), QStringLiteral("#e5e510"),
        QStringLiteral("#2472c8"), QStringLiteral("#bc3fbc"), QStringLiteral("#11a8cd"), QStringLiteral("#e5e5e5"),
        QStringLiteral("#666666"), QStringLiteral("#f14c4c"), QStringLiteral("#23d18b"), QStringLiteral("#f5f543"),
        QStringLiteral("#3b8eea"), QStringLiteral("#d670d6"), QStringLiteral("#29b8db"), QStringLiteral("#ffffff")};
    return colours;
}

QString expand_tabs(const QString& text, int tab_width)
{
    static const QRegularExpression sgr(QStringLiteral("\\x1b\\[[0-9;]*m"));
    if (!text.contains(QLatin1Char('\t')))
        return text;

    QString result;
    result.reserve(text.size() + 16);
    long long column = 0;
    auto expand_piece = [&](QStringView piece) {
        if (piece.startsWith(QStringLiteral("\x1b["))) {
            result += piece;
            return;
        }
        for (const QChar c : piece) {
            if (c == QLatin1Char('\t')) {
                const int blanks = tab_width - static_cast<int>(column % tab_width);
                result += QString(blanks, QLatin1Char(' '));
                column += blanks;
            } else if (c == QLatin1Char('\n')) {
                result += c;
                column = 0;
            } else {
                result += c;
                ++column;
            }
        }
    };

    qsizetype start = 0;
    QRegularExpressionMatchIterator matches = sgr.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        expand_piece(QStringView(text).mid(start, match.capturedStart() - start));
        result += match.capturedView();
        start = match.capturedEnd();
    }
    expand_piece(QStringView(text).mid(start));
    return result;
}

QString xterm_colour(long long n)
{
    if (n >= 0 && n <= 15)
        return standard_colours().at(n);
    if (n >= 16 && n <= 231) {
        const int m = static_cast<int>(n - 16);
        return QLatin1Char('#') + two_hex((m / 36) * 51) + two_hex(((m % 36) / 6) * 51) + two_hex((m % 6) * 51);
    }
    if (n >= 232 && n <= 255) {
        const int v = 8 + 10 * static_cast<int>(n - 232);
        return QLatin1Char('#') + two_hex(v) + two_hex(v) + two_hex(v);
    }
    return QStringLiteral("#ffffff");
}

QString to_html(const QString& text, const QStringList& palette, const QString& fg, const QString& bg)
{
    // Blanks stay blanks, kept by the pre-wrap white-space mode of the body
    // around the fragment: no-break spaces would leave a long line nowhere
    // to wrap. A reset with no span open closes nothing: the body is no span.
    QString escaped = expand_tabs(text);
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));

    QString result = QStringLiteral("<body style=\"white-space:pre-wrap\">");
    qsizetype start = 0;
    if (escaped.contains(ESC)) {
        QRegularExpressionMatchIterator matches = sgr_pattern().globalMatch(escaped);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            result += QStringView(escaped).mid(start, match.capturedStart() - start);
            result += replace_sequence(match.captured(1), palette, fg, bg);
            start = match.capturedEnd();
        }
    }
    result += QStringView(escaped).mid(start);
    result += QStringLiteral("</body>");
    return result;
}

qsizetype visible_length(const QString& text)
{
    if (!text.contains(ESC))
        return text.size();
    qsizetype length = text.size();
    QRegularExpressionMatchIterator matches = sgr_pattern().globalMatch(text);
    while (matches.hasNext())
        length -= matches.next().capturedLength();
    return length;
}

} // namespace ansi
