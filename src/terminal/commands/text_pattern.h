#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>

// Thrown when the pattern engine stops at one of its own limits before it
// can tell whether a text matches: never to be read as "no match".
struct PatternGaveUp {
    QString reason;
};

// The most one match may take before the engine gives up.
struct PatternLimits {
    // Memory for the engine's backtracking (its stack, or its heap when it
    // runs without compiled code).
    std::size_t memory_bytes = std::size_t(1) << 30;
    // Backtracking steps, at least; a longer text gets `steps_per_unit`
    // for each of its UTF-16 units, so a match linear in its text is never
    // cut short on a long line, while a runaway one still stops.
    std::uint32_t steps = 10'000'000;
    std::uint32_t steps_per_unit = 8;
};

// For tests: while one lives, every match runs under its limits.
class ScopedPatternLimits {
public:
    explicit ScopedPatternLimits(const PatternLimits& limits);
    ~ScopedPatternLimits();
    ScopedPatternLimits(const ScopedPatternLimits&) = delete;
    ScopedPatternLimits& operator=(const ScopedPatternLimits&) = delete;

private:
    PatternLimits m_previous;
};

// A regular expression of the text commands (grep, sed): Perl syntax,
// Unicode-aware \d, \w, \s and \b, the pattern read as QRegularExpression
// reads it. A match first runs on the engine's small built-in stack; only
// one that runs out of it runs again on larger ones, up to the limits, and
// what the engine still cannot decide is thrown as PatternGaveUp. One match
// at a time: a pattern is not shared by threads.
class TextPattern {
public:
    TextPattern(const QString& pattern, bool ignore_case);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    const QString& text() const { return m_text; }
    bool ignores_case() const { return m_ignore_case; }

    bool is_valid() const;
    // Why the pattern is not valid, and where in it (UTF-16 units).
    QString error_text() const;
    qsizetype error_offset() const;

    // The number of capture groups, and their names by number (index 0 the
    // whole match, "" for a group without a name).
    int capture_count() const;
    QStringList capture_names() const;

    // Whether `subject` holds a match. Throws PatternGaveUp.
    bool matches(QStringView subject);

private:
    friend class MatchWalk;
    struct Engine;

    // Runs one match at `offset`; true on a match, whose spans are then
    // in the match data. Throws PatternGaveUp.
    bool run(QStringView subject, qsizetype offset, std::uint32_t options);
    const std::size_t* spans() const;

    QString m_text;
    bool m_ignore_case;
    std::unique_ptr<Engine> m_engine;
};

// The matches of a pattern in one text, left to right and not overlapping;
// after an empty match the next one starts one character further on. The
// spans are those of the last match next() found, while no other match
// runs on the same pattern.
class MatchWalk {
public:
    MatchWalk(TextPattern& pattern, QStringView subject);

    // Moves to the next match; false when there is none. Throws
    // PatternGaveUp.
    bool next();

    // The span of a group of the current match: -1 and an empty text for a
    // group that took no part in it.
    qsizetype start(int group = 0) const;
    qsizetype end(int group = 0) const;
    QStringView captured(int group = 0) const;

private:
    TextPattern& m_pattern;
    QStringView m_subject;
    qsizetype m_offset = 0;
    bool m_started = false;
    bool m_last_empty = false;
    bool m_done = false;
};
