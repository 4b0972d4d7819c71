#pragma once

#include <QChar>
#include <QString>

#include <optional>

// How Tab completion reads the word it completes and writes a completion
// back, by the command line's own rules, so that what Enter runs names the
// completed file alone, for the session's commands and for /bin/sh alike.
namespace completion_words {

// The word that ends at the cursor.
struct TypedWord {
    // Where it begins in the line, and where the text it replaces ends:
    // the cursor, or just after a closing quote that stands at the cursor.
    int start = 0;
    int end = 0;
    // The quote it begins with, or a null character.
    QChar quote;
    // What it names as typed, without its quotes.
    QString text;

    // True when the word is unquoted and begins with a home reference that
    // the command line expands ("~/..."): its folder is looked up there.
    bool home_reference() const;
    // The text with such a reference expanded.
    QString path() const;
};

// The word that ends at `cursor` in `line`, read as the command line reads
// it: a ";" before it ends the part the word is in; a word that opens with
// a quote runs up to the cursor, blanks and all, unless its closing quote
// came earlier (then it is that quoted word, when it ends at the cursor);
// an unquoted word ends at white space, "|", ">" and "<". The word is empty
// when nothing of one stands right before the cursor.
TypedWord word_at(const QString& line, int cursor);

// A text for the input line and where the cursor goes in it.
struct InputWord {
    QString text;
    int cursor = 0;
};

// `completion` (the completed word as typed, without quotes) written in
// place of `typed`, as one literal word: bare when it needs no quotes and
// `typed` had none (a home reference it began with stays bare; when the
// rest needs quotes the reference is written out, since a quoted "~" is a
// name), else in the quotes `typed` began with where they can hold it.
// Quotes are always closed, so Enter never runs half a word; the cursor
// stays before the closing quote when the word may still grow (`open`: a
// common beginning, a folder), so that typing and the next Tab go on
// inside it. Nothing when no form is one literal word.
std::optional<InputWord> input_word(const QString& completion, const TypedWord& typed, bool open);

} // namespace completion_words
