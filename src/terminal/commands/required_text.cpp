#include "terminal/commands/required_text.h"

#include <algorithm>

namespace {

bool is_ascii_alnum(QChar c)
{
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// Escapes that stand for one character out of a class (or for a position)
// and take no argument.
bool is_class_escape(QChar c)
{
    return QStringView(u"dDwWsSbBhHvVRX").contains(c);
}

class Scanner {
public:
    explicit Scanner(const QString& pattern)
        : m_p(pattern)
    {
    }

    // The longest run, or the empty text when the pattern is not plain
    // enough to be sure.
    QString scan()
    {
        if (m_p.contains(QLatin1String("(*")) || m_p.contains(QLatin1String("\\Q"))
            || m_p.contains(QLatin1String("[:")))
            return {};
        while (m_i < m_p.size()) {
            const QChar c = m_p.at(m_i);
            if (c == QLatin1Char('|'))
                return {};
            if (c == QLatin1Char('\\')) {
                if (m_i + 1 >= m_p.size())
                    return {};
                const QChar e = m_p.at(m_i + 1);
                m_i += 2;
                if (is_ascii_alnum(e)) {
                    if (!is_class_escape(e))
                        return {};
                    end_run();
                } else {
                    m_run += e;  // an escaped sign stands for itself
                }
                continue;
            }
            if (c == QLatin1Char('(')) {
                if (!skip_group())
                    return {};
                end_run();
                continue;
            }
            if (c == QLatin1Char('[')) {
                if (!skip_class())
                    return {};
                end_run();
                continue;
            }
            if (c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('?')) {
                quantified();
                ++m_i;
                skip_modifier();
                continue;
            }
            if (c == QLatin1Char('{')) {
                if (!skip_braces())
                    return {};
                quantified();
                skip_modifier();
                continue;
            }
            if (c == QLatin1Char('.') || c == QLatin1Char('^') || c == QLatin1Char('$')) {
                end_run();
                ++m_i;
                continue;
            }
            m_run += c;
            ++m_i;
        }
        end_run();
        return m_best;
    }

private:
    void end_run()
    {
        if (m_run.size() > m_best.size() && !m_run.contains(QChar(0xFFFD)))
            m_best = m_run;
        m_run.clear();
    }

    // A quantifier: the character before it may repeat or vanish, so it
    // leaves the run, and what follows is no longer next to the run.
    void quantified()
    {
        if (!m_run.isEmpty())
            m_run.chop(m_run.back().isLowSurrogate() && m_run.size() > 1 ? 2 : 1);
        end_run();
    }

    void skip_modifier()
    {
        if (m_i < m_p.size() && (m_p.at(m_i) == QLatin1Char('?') || m_p.at(m_i) == QLatin1Char('+')))
            ++m_i;
    }

    // {n}, {n,} or {n,m}; anything else in braces is left alone.
    bool skip_braces()
    {
        qsizetype k = m_i + 1;
        const qsizetype digits_start = k;
        while (k < m_p.size() && m_p.at(k).isDigit() && m_p.at(k).unicode() < 0x80)
            ++k;
        if (k == digits_start)
            return false;
        if (k < m_p.size() && m_p.at(k) == QLatin1Char(',')) {
            ++k;
            while (k < m_p.size() && m_p.at(k).isDigit() && m_p.at(k).unicode() < 0x80)
                ++k;
        }
        if (k >= m_p.size() || m_p.at(k) != QLatin1Char('}'))
            return false;
        m_i = k + 1;
        return true;
    }

    bool skip_class()
    {
        qsizetype k = m_i + 1;
        if (k < m_p.size() && m_p.at(k) == QLatin1Char('^'))
            ++k;
        if (k < m_p.size() && m_p.at(k) == QLatin1Char(']'))
            ++k;
        while (k < m_p.size() && m_p.at(k) != QLatin1Char(']'))
            k += m_p.at(k) == QLatin1Char('\\') ? 2 : 1;
        if (k >= m_p.size())
            return false;
        m_i = k + 1;
        return true;
    }

    // A group is passed over whole. Only groups whose opening says what
    // they are may be passed: an inline option such as (?i) or (?x) would
    // change how the rest of the pattern reads.
    bool skip_group()
    {
        if (m_p.mid(m_i, 2) == QLatin1String("(?")) {
            const QChar kind = m_i + 2 < m_p.size() ? m_p.at(m_i + 2) : QChar();
            if (!QStringView(u":|<=!>P'").contains(kind))
                return false;
        }
        int depth = 0;
        qsizetype k = m_i;
        while (k < m_p.size()) {
            const QChar c = m_p.at(k);
            if (c == QLatin1Char('\\')) {
                k += 2;
                continue;
            }
            if (c == QLatin1Char('[')) {
                const qsizetype saved = m_i;
                m_i = k;
                const bool ok = skip_class();
                k = m_i;
                m_i = saved;
                if (!ok)
                    return false;
                continue;
            }
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && --depth == 0)
                break;
            ++k;
        }
        if (k >= m_p.size())
            return false;
        m_i = k + 1;
        return true;
    }

    const QString& m_p;
    qsizetype m_i = 0;
    QString m_run;
    QString m_best;
};

} // namespace

QString required_text(const QString& pattern, bool ignore_case)
{
    if (ignore_case)
        return {};
    return Scanner(pattern).scan();
}

bool is_plain_text(QStringView pattern)
{
    // Braces and closing brackets stand for themselves in most places; they
    // are left out all the same, as anything whose reading depends on what
    // stands around it.
    return !pattern.isEmpty()
        && std::none_of(pattern.begin(), pattern.end(), [](QChar c) { return QStringView(u"\\^$.|?*+()[]{}").contains(c); });
}
