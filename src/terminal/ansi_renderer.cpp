#include "terminal/ansi_renderer.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <climits>
#include <optional>
#include <utility>

namespace ansi {
namespace {

const QChar ESC(0x1b);

// Calls `found(start, end, parameters)` for each SGR sequence of `text` (ESC
// "[", digits and semicolons, "m"), in order.
template <typename Found>
void for_each_sgr(QStringView text, Found found)
{
    const qsizetype size = text.size();
    for (qsizetype i = text.indexOf(ESC); i >= 0; i = text.indexOf(ESC, i + 1)) {
        if (i + 1 >= size || text.at(i + 1) != QLatin1Char('['))
            continue;
        qsizetype end = i + 2;
        while (end < size && ((text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
                              || text.at(end) == QLatin1Char(';')))
            ++end;
        if (end < size && text.at(end) == QLatin1Char('m')) {
            found(i, end + 1, text.mid(i + 2, end - i - 2));
            i = end;
        }
    }
}

// Parameters hold digits only, so any non-empty one is a number; numbers too
// large for the type saturate, which every rule treats like any other
// out-of-range value.
std::optional<long long> parameter_value(QStringView text)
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
QString decimal_text(QStringView digits)
{
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first).toString();
}

QString palette_colour(const QStringList& palette, long long index)
{
    // Theme files are checked to hold 16 colours; should a shorter palette
    // reach here all the same, the standard colour stands in.
    if (index >= 0 && index < palette.size())
        return palette.at(index);
    return standard_colours().at(index);
}

// One style an SGR code asks for: a declaration of a span's style.
struct Declaration {
    enum class Kind { Bold, Italic, Underline, Foreground, Background };
    Kind kind;
    // For the colours: as the style text writes it, and as a document
    // keeps it.
    QString css_colour = {};
    QColor colour = {};

    QString css() const
    {
        switch (kind) {
        case Kind::Bold:
            return QStringLiteral("font-weight:bold");
        case Kind::Italic:
            return QStringLiteral("font-style:italic");
        case Kind::Underline:
            return QStringLiteral("text-decoration:underline");
        case Kind::Foreground:
            return QStringLiteral("color:") + css_colour;
        case Kind::Background:
            return QStringLiteral("background-color:") + css_colour;
        }
        return QString();
    }

    // Sets in `format` what a document's rich-text reader sets for css().
    void apply_to(QTextCharFormat& format) const
    {
        switch (kind) {
        case Kind::Bold:
            format.setFontWeight(QFont::Bold);
            break;
        case Kind::Italic:
            format.setFontItalic(true);
            break;
        case Kind::Underline:
            format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            break;
        case Kind::Foreground:
            format.setForeground(QBrush(colour));
            break;
        case Kind::Background:
            format.setBackground(QBrush(colour));
            break;
        }
    }
};

Declaration named_colour(Declaration::Kind kind, const QString& colour)
{
    return Declaration{kind, colour, QColor::fromString(colour)};
}

// "rgb(r,g,b)" with the numbers unclamped; a number past 255 makes no valid
// colour, as in the rich-text reader. Nothing when a part is no number.
std::optional<Declaration> rgb_colour(Declaration::Kind kind, QStringView r, QStringView g, QStringView b)
{
    const std::optional<long long> red = parameter_value(r);
    const std::optional<long long> green = parameter_value(g);
    const std::optional<long long> blue = parameter_value(b);
    if (!red || !green || !blue)
        return std::nullopt;
    const QString css = QStringLiteral("rgb(") + decimal_text(r) + QLatin1Char(',') + decimal_text(g)
        + QLatin1Char(',') + decimal_text(b) + QLatin1Char(')');
    if (*red > 255 || *green > 255 || *blue > 255)
        return Declaration{kind, css, QColor()};
    return Declaration{kind, css, QColor(static_cast<int>(*red), static_cast<int>(*green), static_cast<int>(*blue))};
}

// What one SGR sequence does: it closes the innermost `closes` open spans,
// then opens one with the declarations `opens` when there are any.
struct SgrStep {
    int closes = 0;
    QList<Declaration> opens;
};

SgrStep read_sequence(QStringView parameters, const QStringList& palette, const QString& fg, const QString& bg)
{
    using Kind = Declaration::Kind;
    SgrStep step;
    const QList<QStringView> params = parameters.split(QLatin1Char(';'));
    if (params.size() == 1 && params.first().isEmpty()) {
        step.closes = 1;
        return step;
    }

    const qsizetype count = params.size();
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<long long> code = parameter_value(params.at(i));
        if (!code)
            continue;
        const long long c = *code;
        if (c == 0) {
            ++step.closes;
            step.opens.clear();
        } else if (c == 1) {
            step.opens.append({Kind::Bold});
        } else if (c == 3) {
            step.opens.append({Kind::Italic});
        } else if (c == 4) {
            step.opens.append({Kind::Underline});
        } else if (c >= 30 && c <= 37) {
            step.opens.append(named_colour(Kind::Foreground, palette_colour(palette, c - 30)));
        } else if (c >= 40 && c <= 47) {
            step.opens.append(named_colour(Kind::Background, palette_colour(palette, c - 40)));
        } else if (c >= 90 && c <= 97) {
            step.opens.append(named_colour(Kind::Foreground, palette_colour(palette, c - 90 + 8)));
        } else if (c >= 100 && c <= 107) {
            step.opens.append(named_colour(Kind::Background, palette_colour(palette, c - 100 + 8)));
        } else if (c == 39) {
            step.opens.append(named_colour(Kind::Foreground, fg));
        } else if (c == 49) {
            step.opens.append(named_colour(Kind::Background, bg));
        } else if (c == 38 || c == 48) {
            const Kind kind = c == 38 ? Kind::Foreground : Kind::Background;
            if (i + 2 < count && params.at(i + 1) == QLatin1String("5")) {
                if (const std::optional<long long> index = parameter_value(params.at(i + 2))) {
                    step.opens.append(named_colour(kind, xterm_colour(*index)));
                    i += 2;
                }
            } else if (i + 4 < count && params.at(i + 1) == QLatin1String("2")) {
                if (const auto colour = rgb_colour(kind, params.at(i + 2), params.at(i + 3), params.at(i + 4))) {
                    step.opens.append(*colour);
                    i += 4;
                }
            }
        }
    }
    return step;
}

QString span_tags(const SgrStep& step)
{
    QString tags = QStringLiteral("</span>").repeated(step.closes);
    if (!step.opens.isEmpty()) {
        QStringList styles;
        for (const Declaration& declaration : step.opens)
            styles.append(declaration.css());
        tags += QStringLiteral("<span style=\"") + styles.join(QLatin1Char(';')) + QStringLiteral("\">");
    }
    return tags;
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
    for_each_sgr(text, [&](qsizetype at, qsizetype end, QStringView) {
        expand_piece(QStringView(text).mid(start, at - start));
        result += QStringView(text).mid(at, end - at);
        start = end;
    });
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
    for_each_sgr(escaped, [&](qsizetype at, qsizetype end, QStringView parameters) {
        result += QStringView(escaped).mid(start, at - start);
        result += span_tags(read_sequence(parameters, palette, fg, bg));
        start = end;
    });
    result += QStringView(escaped).mid(start);
    result += QStringLiteral("</body>");
    return result;
}

RunRenderer::RunRenderer(QStringList palette, QString fg, QString bg)
    : m_palette(std::move(palette))
    , m_fg(std::move(fg))
    , m_bg(std::move(bg))
{
}

RunRenderer::Step RunRenderer::step(QStringView parameters)
{
    for (const Recent& recent : m_recent) {
        if (recent.step && recent.key == parameters)
            return *recent.step;
    }
    // Colours given as numbers make sequences without end; a bounded set of
    // them is kept.
    constexpr qsizetype KEPT_SEQUENCES = 256;
    const QString key = parameters.toString();
    auto found = m_steps.constFind(key);
    if (found == m_steps.cend()) {
        if (m_steps.size() >= KEPT_SEQUENCES)
            m_steps.clear();
        const SgrStep read = read_sequence(parameters, m_palette, m_fg, m_bg);
        Step step{read.closes, !read.opens.isEmpty(), QTextCharFormat()};
        for (const Declaration& declaration : read.opens)
            declaration.apply_to(step.format);
        found = m_steps.insert(key, step);
    }
    m_recent[m_next_recent] = {key, *found};
    m_next_recent = (m_next_recent + 1) % m_recent.size();
    return *found;
}

void RunRenderer::render(const QString& text, StyledText& out)
{
    const QString expanded = expand_tabs(text);
    // The formats of the open spans, innermost last; each holds what the
    // spans around it set, as a span inherits its parent's style.
    QList<QTextCharFormat>& open = m_open;
    open.clear();
    // Sequences are read once text follows them: those that end a piece
    // (before an erase or a line feed) style nothing.
    QList<QStringView>& unread = m_unread;
    unread.clear();
    auto read_unread = [&] {
        for (const QStringView parameters : std::as_const(unread)) {
            const Step sequence = step(parameters);
            for (int i = 0; i < sequence.closes && !open.isEmpty(); ++i)
                open.removeLast();
            if (!sequence.opens)
                continue;
            // A span's own declarations win over those of the spans around it.
            if (open.isEmpty()) {
                open.append(sequence.format);
                continue;
            }
            QTextCharFormat format = open.constLast();
            format.merge(sequence.format);
            open.append(format);
        }
        unread.clear();
    };
    qsizetype start = 0;
    auto add_run = [&](qsizetype end) {
        if (end <= start)
            return;
        read_unread();
        if (!open.isEmpty())
            out.ranges.append({out.text.size(), end - start, open.constLast()});
        out.text += QStringView(expanded).mid(start, end - start);
    };
    for_each_sgr(expanded, [&](qsizetype at, qsizetype end, QStringView parameters) {
        add_run(at);
        unread.append(parameters);
        start = end;
    });
    add_run(expanded.size());
}

qsizetype visible_length(const QString& text)
{
    qsizetype length = text.size();
    for_each_sgr(text, [&](qsizetype at, qsizetype end, QStringView) { length -= end - at; });
    return length;
}

} // namespace ansi
