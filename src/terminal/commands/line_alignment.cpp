#include "terminal/commands/line_alignment.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace line_alignment {

namespace {

using Pairs = std::vector<std::pair<qsizetype, qsizetype>>;

// Finds the common subsequence of a[a0, a1) and b[b0, b1) and appends its
// index pairs, in order, to `pairs`.
class Aligner {
public:
    Aligner(const std::vector<int>& a, const std::vector<int>& b, Pairs& pairs)
        : m_a(a)
        , m_b(b)
        , m_pairs(pairs)
    {
    }

    void align(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        while (a0 < a1 && b0 < b1 && m_a[a0] == m_b[b0])
            m_pairs.emplace_back(a0++, b0++);
        qsizetype suffix = 0;
        while (a1 - suffix > a0 && b1 - suffix > b0 && m_a[a1 - 1 - suffix] == m_b[b1 - 1 - suffix])
            ++suffix;
        a1 -= suffix;
        b1 -= suffix;

        if (a0 < a1 && b0 < b1) {
            const Snake snake = middle_snake(a0, a1, b0, b1);
            if (snake.edits > 1) {
                align(a0, snake.x, b0, snake.y);
                for (qsizetype i = 0; i < snake.u - snake.x; ++i)
                    m_pairs.emplace_back(snake.x + i, snake.y + i);
                align(snake.u, a1, snake.v, b1);
            } else {
                // One line more on one side: the shorter side is a
                // subsequence of the longer, matched earliest first.
                qsizetype i = a0;
                qsizetype j = b0;
                while (i < a1 && j < b1) {
                    if (m_a[i] == m_b[j]) {
                        m_pairs.emplace_back(i++, j++);
                    } else if (a1 - a0 > b1 - b0) {
                        ++i;
                    } else {
                        ++j;
                    }
                }
            }
        }
        for (qsizetype i = 0; i < suffix; ++i)
            m_pairs.emplace_back(a1 + i, b1 + i);
    }

private:
    struct Snake {
        qsizetype x, y, u, v;  // from (x, y) to (u, v) along a diagonal
        qsizetype edits;
    };

    // The middle snake of an optimal path through a[a0, a1) x b[b0, b1):
    // searched from both corners at once until the two searches meet.
    Snake middle_snake(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        const qsizetype n = a1 - a0;
        const qsizetype m = b1 - b0;
        const qsizetype delta = n - m;
        const bool odd = (delta & 1) != 0;
        const qsizetype max_d = (n + m + 1) / 2;
        const qsizetype offset = max_d + 1;
        // Furthest x reached on each diagonal k = x - y (forward) and, in the
        // reversed grid, on each diagonal k' = x' - y' (backward); -1 where
        // no path reaches.
        m_forward.assign(size_t(2 * offset + 1), -1);
        m_backward.assign(size_t(2 * offset + 1), -1);
        auto fwd = [&](qsizetype k) -> qsizetype& { return m_forward[size_t(k + offset)]; };
        auto bwd = [&](qsizetype k) -> qsizetype& { return m_backward[size_t(k + offset)]; };

        // One step on diagonal k at round d of either search; `v` reads the
        // previous round. Returns the start x of the snake, or -1.
        auto furthest_start = [&](auto& v, qsizetype d, qsizetype k) -> qsizetype {
            if (d == 0)
                return 0;
            qsizetype x = -1;
            if (k + 1 <= d - 1 && v(k + 1) >= 0 && v(k + 1) - k <= m)
                x = v(k + 1);  // a step down
            if (k - 1 >= -(d - 1) && v(k - 1) >= 0 && v(k - 1) + 1 <= n && v(k - 1) + 1 > x)
                x = v(k - 1) + 1;  // a step right
            return x;
        };

        for (qsizetype d = 0; d <= max_d; ++d) {
            for (qsizetype k = -d; k <= d; k += 2) {
                qsizetype x = furthest_start(fwd, d, k);
                if (x < 0) {
                    fwd(k) = -1;
                    continue;
                }
                const qsizetype sx = x;
                qsizetype y = x - k;
                while (x < n && y < m && m_a[a0 + x] == m_b[b0 + y]) {
                    ++x;
                    ++y;
                }
                fwd(k) = x;
                const qsizetype rk = delta - k;
                if (odd && rk >= -(d - 1) && rk <= d - 1 && bwd(rk) >= 0 && x + bwd(rk) >= n)
                    return {a0 + sx, b0 + sx - k, a0 + x, b0 + y, 2 * d - 1};
            }
            for (qsizetype k = -d; k <= d; k += 2) {
                qsizetype x = furthest_start(bwd, d, k);
                if (x < 0) {
                    bwd(k) = -1;
                    continue;
                }
                const qsizetype sx = x;
                qsizetype y = x - k;
                while (x < n && y < m && m_a[a1 - 1 - x] == m_b[b1 - 1 - y]) {
                    ++x;
                    ++y;
                }
                bwd(k) = x;
                const qsizetype fk = delta - k;
                if (!odd && fk >= -d && fk <= d && fwd(fk) >= 0 && x + fwd(fk) >= n)
                    return {a1 - x, b1 - y, a1 - sx, b1 - (sx - k), 2 * d};
            }
        }
        // Not reached: the searches always meet by round max_d.
        return {a0, b0, a0, b0, n + m};
    }

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    Pairs& m_pairs;
    std::vector<qsizetype> m_forward;
    std::vector<qsizetype> m_backward;
};

} // namespace

QList<Opcode> opcodes(const std::vector<int>& a, const std::vector<int>& b)
{
    // A line whose text the other side never holds can never be unchanged;
    // leaving such lines out before aligning keeps the search short when the
    // files differ a lot, and the alignment stays a longest one.
    QHash<int, int> in_b;
    for (const int id : b)
        in_b[id] = 1;
    QHash<int, int> in_a;
    for (const int id : a)
        in_a[id] = 1;
    std::vector<int> ra;
    std::vector<qsizetype> ra_index;
    for (qsizetype i = 0; i < qsizetype(a.size()); ++i) {
        if (in_b.contains(a[size_t(i)])) {
            ra.push_back(a[size_t(i)]);
            ra_index.push_back(i);
        }
    }
    std::vector<int> rb;
    std::vector<qsizetype> rb_index;
    for (qsizetype j = 0; j < qsizetype(b.size()); ++j) {
        if (in_a.contains(b[size_t(j)])) {
            rb.push_back(b[size_t(j)]);
            rb_index.push_back(j);
        }
    }

    Pairs reduced;
    Aligner(ra, rb, reduced).align(0, qsizetype(ra.size()), 0, qsizetype(rb.size()));

    QList<Opcode> codes;
    qsizetype i = 0;
    qsizetype j = 0;
    auto add_change = [&](qsizetype i_end, qsizetype j_end) {
        if (i == i_end && j == j_end)
            return;
        Opcode::Tag tag = Opcode::Tag::Replace;
        if (i == i_end)
            tag = Opcode::Tag::Insert;
        else if (j == j_end)
            tag = Opcode::Tag::Delete;
        codes.append({tag, i, i_end, j, j_end});
        i = i_end;
        j = j_end;
    };
    for (const auto& [ri, rj] : reduced) {
        const qsizetype ai = ra_index[size_t(ri)];
        const qsizetype bj = rb_index[size_t(rj)];
        add_change(ai, bj);
        if (!codes.isEmpty() && codes.last().tag == Opcode::Tag::Equal && codes.last().a_end == ai
            && codes.last().b_end == bj) {
            ++codes.last().a_end;
            ++codes.last().b_end;
        } else {
            codes.append({Opcode::Tag::Equal, ai, ai + 1, bj, bj + 1});
        }
        i = ai + 1;
        j = bj + 1;
    }
    add_change(qsizetype(a.size()), qsizetype(b.size()));
    return codes;
}

QList<QList<Opcode>> grouped(QList<Opcode> codes, qsizetype context)
{
    QList<QList<Opcode>> groups;
    if (codes.isEmpty())
        return groups;
    // Leading and trailing unchanged runs keep only their context lines.
    if (codes.first().tag == Opcode::Tag::Equal) {
        Opcode& c = codes.first();
        c.a_begin = std::max(c.a_begin, c.a_end - context);
        c.b_begin = std::max(c.b_begin, c.b_end - context);
    }
    if (codes.last().tag == Opcode::Tag::Equal) {
        Opcode& c = codes.last();
        c.a_end = std::min(c.a_end, c.a_begin + context);
        c.b_end = std::min(c.b_end, c.b_begin + context);
    }
    QList<Opcode> group;
    for (Opcode c : std::as_const(codes)) {
        // A long unchanged run ends one hunk and starts the next.
        if (c.tag == Opcode::Tag::Equal && c.a_end - c.a_begin > 2 * context) {
            group.append({Opcode::Tag::Equal, c.a_begin, std::min(c.a_end, c.a_begin + context), c.b_begin,
                          std::min(c.b_end, c.b_begin + context)});
            groups.append(group);
            group.clear();
            c.a_begin = std::max(c.a_begin, c.a_end - context);
            c.b_begin = std::max(c.b_begin, c.b_end - context);
        }
        group.append(c);
    }
    if (!group.isEmpty() && !(group.size() == 1 && group.first().tag == Opcode::Tag::Equal))
        groups.append(group);
    return groups;
}

} // namespace line_alignment
