/*
 * Finds the word Tab completes and turns a chosen completion back into text for the line. word_at
 * reads up to the cursor into a TypedWord, and input_word takes the completion with that same
 * TypedWord, since the quote or home reference as typed decides how the result is written. Nothing
 * is kept between calls.
 */
#include "terminal/session/completion_words.h"

#include "common/paths.h"
#include "terminal/session_rules.h"

namespace completion_words {

namespace {

bool is_quote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

} // namespace

bool TypedWord::home_reference() const
{
    return quote.isNull() && text.contains(paths::SEPARATOR) && session_rules::expand_home(text) != text;
}

QString TypedWord::path() const
{
    return quote.isNull() ? session_rules::expand_home(text) : text;
}

TypedWord word_at(const QString& line, int cursor)
{
    // Every ";" splits the line before its words are read, quoted or not.
    qsizetype at = cursor > 0 ? line.lastIndexOf(QLatin1Char(';'), cursor - 1) + 1 : 0;
    // Each pass starts outside quotes; a quote opens a quoted word only where a word begins, so
    // the one in a"b is plain text.
    while (at < cursor) {
        const QChar c = line.at(at);
        if (is_quote(c)) {
            const qsizetype close = line.indexOf(c, at + 1);
            if (close >= 0 && close < cursor) {
                if (close + 1 == cursor)
                    return {int(at), cursor, c, line.mid(at + 1, close - at - 1)};
                at = close + 1;
                continue;
            }
            // A closing quote at the cursor is part of what gets replaced: for cd "ab" with the
            // cursor at 6, end is 7 and the text is ab.
            const int end = close == cursor ? cursor + 1 : cursor;
            return {int(at), end, c, line.mid(at + 1, cursor - at - 1)};
        }
        if (session_rules::ends_unquoted_word(c)) {
            ++at;
            continue;
        }
        const qsizetype start = at;
        while (at < cursor && !session_rules::ends_unquoted_word(line.at(at)))
            ++at;
        if (at == cursor)
            return {int(start), cursor, QChar(), line.mid(start, cursor - start)};
    }
    return {cursor, cursor, QChar(), QString()};
}

std::optional<InputWord> input_word(const QString& completion, const TypedWord& typed, bool open)
{
    QString text = completion;
    if (typed.home_reference()) {
        // The completion begins with the reference as typed.
        const qsizetype reference = completion.indexOf(paths::SEPARATOR);
        const QString rest = completion.mid(reference);
        // For ~/my dir the rest is /my dir, which cannot stay bare, so the whole completion is
        // expanded before it is quoted.
        if (session_rules::literal_input_word(rest) == rest)
            return InputWord{completion, int(completion.size())};
        text = session_rules::expand_home(completion);
    }
    const std::optional<QString> word = typed.quote.isNull() ? session_rules::literal_input_word(text)
                                                             : session_rules::quoted_input_word(text, typed.quote);
    if (!word)
        return std::nullopt;
    const bool quoted = is_quote(word->front());
    // The word "my dir/" has 9 characters with its quotes, so when open the cursor goes to 8.
    return InputWord{*word, int(word->size()) - (quoted && open ? 1 : 0)};
}

} // namespace completion_words
