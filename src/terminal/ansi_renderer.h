#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <array>
#include <optional>

// Turns terminal text with SGR colour sequences into rich text for the
// session's screen, in the colours of the theme the session hands in.
namespace ansi {

// The colours of 256-colour indexes 0 to 15, whatever the theme.
const QStringList& standard_colours();

// Tabs widened to stops of `tab_width` columns, counted from the start of
// `text`; SGR sequences take no column. A piece of text that begins with
// ESC "[" keeps its tabs.
QString expand_tabs(const QString& text, int tab_width = 8);

// "#rrggbb" for a 256-colour index; white outside 0 to 255.
QString xterm_colour(long long n);

// `text` (one piece without line breaks from the writer) as an HTML
// fragment: tabs expanded, special characters escaped, SGR sequences turned
// into span tags coloured from `palette`, `fg` and `bg`, all in a body whose
// white-space mode keeps every blank.
QString to_html(const QString& text, const QStringList& palette, const QString& fg, const QString& bg);

// A stretch of styled text: `length` characters from `start` in one
// character format.
struct StyledRange {
    qsizetype start = 0;
    qsizetype length = 0;
    QTextCharFormat format;
};

// Text as a screen line holds it: its characters, and the stretches of them
// that are styled; the rest is in the plain format.
struct StyledText {
    QString text;
    QList<StyledRange> ranges;
};

// Renders pieces of text in one theme's colours as the styled text that
// inserting their to_html fragments into a document leaves there: the same
// characters in the same character formats, without the cost of reading
// markup. Output repeats a few sequences again and again; each is read once,
// and the stretches it styles share one format.
class RunRenderer {
public:
    RunRenderer(QStringList palette, QString fg, QString bg);

    bool renders(const QStringList& palette, const QString& fg, const QString& bg) const
    {
        return palette == m_palette && fg == m_fg && bg == m_bg;
    }

    // Appends `text`, one piece without line breaks from the writer, to
    // `out` as it shows. Colours do not outlive the piece.
    void render(const QString& text, StyledText& out);

private:
    // What a sequence does: close the innermost `closes` open spans, then,
    // when `opens`, open one that sets `format` over the one around it.
    struct Step {
        int closes = 0;
        bool opens = false;
        QTextCharFormat format;
    };
    Step step(QStringView parameters);

    QStringList m_palette;
    QString m_fg;
    QString m_bg;
    QHash<QString, Step> m_steps;
    // The sequences read last, found again without making a key: output
    // repeats a few, one after another (a match's colour, then its reset).
    struct Recent {
        QString key;
        std::optional<Step> step;
    };
    std::array<Recent, 2> m_recent;
    std::size_t m_next_recent = 0;
    // The open spans and the sequences not read yet while a piece is read;
    // kept to be used again.
    QList<QTextCharFormat> m_open;
    QList<QStringView> m_unread;
};

// The length of `text` without its SGR sequences.
qsizetype visible_length(const QString& text);

} // namespace ansi
