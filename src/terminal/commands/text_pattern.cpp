#include "terminal/commands/text_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr std::size_t KIB = 1024;
constexpr std::size_t MIB = 1024 * KIB;
// What the engine takes on the machine stack when given no stack of its own.
constexpr std::size_t BUILT_IN_STACK = 32 * KIB;
constexpr std::size_t FIRST_GROWN_STACK = MIB;
constexpr std::size_t STACK_GROWTH = 16;

PatternLimits& current_limits()
{
    static PatternLimits limits;
    return limits;
}

PCRE2_SPTR units_of(QStringView text)
{
    // An empty view may have no data at all; the engine wants a pointer.
    static const char16_t nothing[1] = {};
    return reinterpret_cast<PCRE2_SPTR>(text.utf16() ? text.utf16() : nothing);
}

QString engine_message(int code)
{
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof(buffer) / sizeof(buffer[0]));
    if (length < 0)
        return QStringLiteral("error %1").arg(code);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

std::uint32_t clamped_to_32_bits(std::uint64_t value)
{
    return std::uint32_t(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// The version of the engine the program runs with (not the one it was built
// against), as 100 * major + minor: 1042 for 10.42.
int engine_version()
{
    PCRE2_UCHAR text[64] = {};
    if (pcre2_config(PCRE2_CONFIG_VERSION, text) < 0)
        return 0;
    int parts[2] = {0, 0};
    int part = 0;
    for (const PCRE2_UCHAR* unit = text; *unit && part < 2; ++unit) {
        if (*unit >= '0' && *unit <= '9')
            parts[part] = parts[part] * 10 + int(*unit - '0');
        else if (*unit == '.')
            ++part;
        else
            break;
    }
    return 100 * parts[0] + parts[1];
}

// Whether the text holds a look-ahead: "(?=", "(?!", "(?*", or one spelt as
// a word, such as "(*pla:" (verbs and settings are spelt in capitals). A
// false alarm ("\Q(?=\E", "[(?=]") only costs speed.
bool mentions_look_ahead(QStringView pattern)
{
    if (pattern.contains(u"(?=") || pattern.contains(u"(?!") || pattern.contains(u"(?*"))
        return true;
    for (qsizetype at = pattern.indexOf(u"(*"); at >= 0; at = pattern.indexOf(u"(*", at + 2)) {
        const char16_t next = at + 2 < pattern.size() ? pattern.at(at + 2).unicode() : u'\0';
        if (next >= u'a' && next <= u'z')
            return true;
    }
    return false;
}

bool same_letter_in_any_case(char16_t a, char16_t b)
{
    const QChar first(a);
    const QChar second(b);
    return a == b || first.toCaseFolded() == second.toCaseFolded() || first.toLower() == second.toLower() ||
           first.toUpper() == second.toUpper();
}

// Before 10.45 the engine's start-up optimisation drops matches of a
// look-ahead followed by an optional item: "(?=a)x?a" misses the "a" of "ab",
// compiled and interpreted alike. The engine takes the first code unit of
// every match from the look-ahead ("a", rightly) and the "a" after the
// optional item as a code unit every match needs (rightly too), but then
// takes the two for different units: it looks for the needed one only after
// the first one, and counts on a match of at least two units. A look-ahead
// consumes nothing, so both are the one "a" at the start. That can happen
// only when the two units are the same letter and the text has a look-ahead
// ("abca" keeps the whole optimisation: its two "a"s are rightly apart).
// Such a pattern is matched as a partial match may be, which turns off
// exactly those two checks and keeps the first code unit; a partial match
// counts as none. So matching still starts only where the first code unit
// stands, on which (*COMMIT) and (*SKIP) depend, as they do in Perl
// ("(*COMMIT)(?=b)b" finds the "b" of "cb" because matching starts there).
bool needed_unit_may_be_the_first(const pcre2_code* code, QStringView pattern)
{
    static const bool affected = engine_version() < 1045;
    if (!affected || !mentions_look_ahead(pattern))
        return false;
    std::uint32_t first_type = 0;
    std::uint32_t last_type = 0;
    pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &first_type);
    pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &last_type);
    // Type 1: one fixed code unit (type 2 is "at the start of a line").
    if (first_type != 1 || last_type != 1)
        return false;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODEUNIT, &first);
    pcre2_pattern_info(code, PCRE2_INFO_LASTCODEUNIT, &last);
    return same_letter_in_any_case(char16_t(first), char16_t(last));
}

// Before 10.43 the compiled (JIT) matcher drops matches where an
// alternative can match nothing and a repeat follows: "(?:a|)a*a" misses the
// "a" of "ab", and so do "(?:x|^)x*x" and "(1|)b*1"; the interpreter finds
// them. Whether an alternative can match nothing cannot be told from the
// text alone, so there a pattern with any alternation is interpreted: it is
// matched more slowly, never wrongly. A false alarm ("\|", "[|]") costs only
// speed.
bool compiled_matcher_drops_matches(QStringView pattern)
{
    static const bool affected = engine_version() < 1043;
    return affected && pattern.contains(u'|');
}

} // namespace

ScopedPatternLimits::ScopedPatternLimits(const PatternLimits& limits)
    : m_previous(std::exchange(current_limits(), limits))
{
}

ScopedPatternLimits::~ScopedPatternLimits()
{
    current_limits() = m_previous;
}

struct TextPattern::Engine {
    pcre2_code* code = nullptr;
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    int captures = 0;
    bool jit = false;
    // Added to every match: PCRE2_PARTIAL_SOFT where the start-up
    // optimisation's checks may drop a match, else nothing.
    std::uint32_t match_options = 0;
    // Whether "\r\n" counts as one line break, so an empty match never
    // moves on into the middle of one.
    bool crlf_breaks = false;
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    // The grown stack; none while the built-in one has been enough.
    pcre2_jit_stack* stack = nullptr;
    std::size_t stack_size = BUILT_IN_STACK;

    ~Engine()
    {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }

    // Replaces the stack with a larger one within `limit`; false when it
    // is at the limit already or none can be had.
    bool grow_stack(std::size_t limit)
    {
        if (!jit || stack_size >= limit)
            return false;
        const std::size_t size =
            std::min(stack_size < FIRST_GROWN_STACK ? FIRST_GROWN_STACK : stack_size * STACK_GROWTH, limit);
        pcre2_jit_stack* grown = pcre2_jit_stack_create(std::min(BUILT_IN_STACK, size), size, nullptr);
        if (!grown)
            return false;
        pcre2_jit_stack_free(stack);
        stack = grown;
        stack_size = size;
        pcre2_jit_stack_assign(context, nullptr, stack);
        return true;
    }
};

TextPattern::TextPattern(const QString& pattern, bool ignore_case)
    : m_text(pattern)
    , m_ignore_case(ignore_case)
    , m_engine(std::make_unique<Engine>())
{
    Engine& engine = *m_engine;
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (ignore_case)
        options |= PCRE2_CASELESS;
    engine.code = pcre2_compile(units_of(pattern), PCRE2_SIZE(pattern.size()), options, &engine.error_code,
                                &engine.error_offset, nullptr);
    if (!engine.code)
        return;
    if (needed_unit_may_be_the_first(engine.code, pattern))
        engine.match_options = PCRE2_PARTIAL_SOFT;
    const std::uint32_t jit_mode = engine.match_options ? PCRE2_JIT_PARTIAL_SOFT : PCRE2_JIT_COMPLETE;
    engine.jit = !compiled_matcher_drops_matches(pattern) && pcre2_jit_compile(engine.code, jit_mode) == 0;
    std::uint32_t captures = 0;
    pcre2_pattern_info(engine.code, PCRE2_INFO_CAPTURECOUNT, &captures);
    engine.captures = int(captures);
    std::uint32_t newline = 0;
    pcre2_pattern_info(engine.code, PCRE2_INFO_NEWLINE, &newline);
    engine.crlf_breaks =
        newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY || newline == PCRE2_NEWLINE_ANYCRLF;
    engine.data = pcre2_match_data_create_from_pattern(engine.code, nullptr);
    engine.context = pcre2_match_context_create(nullptr);
    if (!engine.data || !engine.context)
        throw std::bad_alloc();
}

TextPattern::~TextPattern() = default;

bool TextPattern::is_valid() const
{
    return m_engine->code != nullptr;
}

QString TextPattern::error_text() const
{
    return is_valid() ? QString() : engine_message(m_engine->error_code);
}

qsizetype TextPattern::error_offset() const
{
    return is_valid() ? -1 : qsizetype(m_engine->error_offset);
}

int TextPattern::capture_count() const
{
    return m_engine->captures;
}

QStringList TextPattern::capture_names() const
{
    if (!is_valid())
        return {};
    QStringList names(capture_count() + 1);
    std::uint32_t count = 0;
    std::uint32_t entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(m_engine->code, PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(m_engine->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(m_engine->code, PCRE2_INFO_NAMETABLE, &table);
    // Each entry: the group's number in its first unit, then its name
    // ending in a zero unit.
    for (std::uint32_t i = 0; i < count; ++i) {
        const PCRE2_SPTR entry = table + std::size_t(i) * entry_size;
        const qsizetype group = entry[0];
        if (group < names.size())
            names[group] = QString::fromUtf16(reinterpret_cast<const char16_t*>(entry + 1));
    }
    return names;
}

bool TextPattern::matches(QStringView subject)
{
    return run(subject, 0, 0);
}

bool TextPattern::run(QStringView subject, qsizetype offset, std::uint32_t options)
{
    Engine& engine = *m_engine;
    const PatternLimits& limits = current_limits();
    const std::uint64_t length = std::uint64_t(subject.size());
    const std::uint32_t steps = clamped_to_32_bits(std::max<std::uint64_t>(limits.steps, limits.steps_per_unit * length));
    pcre2_set_match_limit(engine.context, steps);
    pcre2_set_depth_limit(engine.context, steps);
    pcre2_set_heap_limit(engine.context, clamped_to_32_bits(std::max<std::size_t>(limits.memory_bytes / KIB, 1)));
    for (;;) {
        const int result = pcre2_match(engine.code, units_of(subject), PCRE2_SIZE(length), PCRE2_SIZE(offset),
                                       options | engine.match_options, engine.data, engine.context);
        if (result >= 0)
            return true;
        if (result == PCRE2_ERROR_NOMATCH || result == PCRE2_ERROR_PARTIAL)
            return false;
        // Run out of stack: the same match again on a larger one.
        if (result == PCRE2_ERROR_JIT_STACKLIMIT && engine.grow_stack(limits.memory_bytes))
            continue;
        throw PatternGaveUp{QStringLiteral("the pattern engine gave up: ") + engine_message(result)};
    }
}

const std::size_t* TextPattern::spans() const
{
    return pcre2_get_ovector_pointer(m_engine->data);
}

MatchWalk::MatchWalk(TextPattern& pattern, QStringView subject)
    : m_pattern(pattern)
    , m_subject(subject)
{
}

bool MatchWalk::next()
{
    if (m_done)
        return false;
    // The text is checked to be valid UTF-16 once, at the first match.
    const std::uint32_t checked = m_started ? PCRE2_NO_UTF_CHECK : 0;
    m_started = true;
    bool found = false;
    if (m_last_empty) {
        // After an empty match: a longer one at the same place, else the
        // search goes on one character further.
        found = m_pattern.run(m_subject, m_offset, checked | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED);
        if (!found) {
            ++m_offset;
            if (m_offset < m_subject.size()) {
                const QChar previous = m_subject.at(m_offset - 1);
                const QChar current = m_subject.at(m_offset);
                if (m_pattern.m_engine->crlf_breaks && previous == QLatin1Char('\r') && current == QLatin1Char('\n'))
                    ++m_offset;
                else if (current.isLowSurrogate())
                    ++m_offset;
            }
            found = m_offset <= m_subject.size() && m_pattern.run(m_subject, m_offset, checked);
        }
    } else {
        found = m_pattern.run(m_subject, m_offset, checked);
    }
    if (!found) {
        m_done = true;
        return false;
    }
    m_offset = end();
    m_last_empty = start() == end();
    return true;
}

qsizetype MatchWalk::start(int group) const
{
    if (group < 0 || group > m_pattern.capture_count())
        return -1;
    const std::size_t value = m_pattern.spans()[2 * group];
    return value == PCRE2_UNSET ? -1 : qsizetype(value);
}

qsizetype MatchWalk::end(int group) const
{
    if (group < 0 || group > m_pattern.capture_count())
        return -1;
    const std::size_t value = m_pattern.spans()[2 * group + 1];
    return value == PCRE2_UNSET ? -1 : qsizetype(value);
}

QStringView MatchWalk::captured(int group) const
{
    const qsizetype from = start(group);
    if (from < 0)
        return {};
    return m_subject.mid(from, end(group) - from);
}
