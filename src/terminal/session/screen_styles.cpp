/*
 * Writes text into the document without styles and keeps its formats in a hash, then puts them on
 * when a block is needed in colour. write_plain adds to a block's entry and the apply methods take
 * the entry out, so the same runs are not applied twice. The key in the block's user state is the
 * sole link between block and entry: a key must not be given to a second block while its entry is
 * kept.
 */
#include "terminal/session/screen_styles.h"

#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <climits>

namespace {

// Qt gives a block this user state until one is set, so it must stay outside the range of real
// keys.
constexpr int NO_KEY = -1;

} // namespace

ScreenStyles::ScreenStyles(QTextDocument* document)
    : m_document(document)
{
}

void ScreenStyles::write_plain(QTextCursor& cursor, const ansi::StyledText& styled)
{
    QTextBlock block = cursor.block();
    // Taken before the insert moves the cursor, and counted from the block's start, so it holds
    // when text above is removed. With 5 characters already in the block, a range starting at 2 is
    // kept at 7.
    const int offset = cursor.position() - block.position();
    cursor.insertText(styled.text, QTextCharFormat());
    if (styled.ranges.isEmpty())
        return;
    // A block names its runs only while some are kept: its user state shows
    // in the rich text copied from it.
    auto found = m_kept.find(block.userState());
    if (found == m_kept.end()) {
        // Comes before the new entry is inserted: removing entries afterwards could leave the
        // iterator found invalid.
        drop_unreachable();
        // Once the counter has wrapped, a number may still name an older block's runs, so numbers
        // in use are passed over.
        while (m_kept.contains(m_next_key))
            next_key();
        block.setUserState(m_next_key);
        found = m_kept.insert(m_next_key, {});
        next_key();
    }
    for (const ansi::StyledRange& range : styled.ranges)
        found->append({offset + static_cast<int>(range.start), static_cast<int>(range.length), range.format});
}

std::optional<QTextCharFormat> ScreenStyles::kept_format_at_end(const QTextBlock& block) const
{
    const auto found = m_kept.constFind(block.userState());
    if (found == m_kept.cend() || found->isEmpty())
        return std::nullopt;
    const Run& last = found->constLast();
    // A block's length counts its separator. For "abcde" it is 6, so a run from 2 of length 3 ends
    // at 5 and covers the last character.
    if (last.start + last.length != block.length() - 1)
        return std::nullopt;
    return last.format;
}

void ScreenStyles::apply(const QTextBlock& block)
{
    if (!m_kept.contains(block.userState()))
        return;
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    apply(block, cursor);
    cursor.endEditBlock();
}

bool ScreenStyles::apply(int from, int to)
{
    if (m_kept.isEmpty())
        return false;
    QTextCursor cursor(m_document);
    bool applied = false;
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        // The edit block opens at the first block with kept runs, so a range without any leaves
        // the document untouched, and the rest is laid out as one change.
        if (!applied && m_kept.contains(block.userState())) {
            cursor.beginEditBlock();
            applied = true;
        }
        apply(block, cursor);
    }
    if (applied)
        cursor.endEditBlock();
    return applied;
}

bool ScreenStyles::apply(const QTextBlock& block, QTextCursor& cursor)
{
    const auto found = m_kept.find(block.userState());
    if (found == m_kept.end())
        return false;
    const QList<Run> runs = std::move(*found);
    m_kept.erase(found);
    // The copy is a handle to the same block; it is made because setUserState is not const.
    QTextBlock(block).setUserState(NO_KEY);
    const int end = block.position() + block.length() - 1;
    for (const Run& run : runs) {
        const int from = block.position() + run.start;
        // Selecting past the block's text would format the next block. With the block at 100 and
        // end at 105, a run from 3 of length 4 would reach 107, so the loop stops.
        if (from + run.length > end)
            break;
        cursor.setPosition(from);
        cursor.setPosition(from + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
    return true;
}

void ScreenStyles::next_key()
{
    // Wrapping to 0 avoids signed overflow and keeps keys from reaching NO_KEY.
    m_next_key = m_next_key == INT_MAX ? 0 : m_next_key + 1;
}

void ScreenStyles::forget(QTextBlock first)
{
    m_kept.clear();
    first.setUserState(NO_KEY);
}

void ScreenStyles::drop_unreachable()
{
    // Twice the blocks: a look through all blocks then pays for as many
    // lines written since the last.
    if (m_kept.size() <= 2 * qsizetype(m_document->blockCount()))
        return;
    QSet<int> held;
    for (QTextBlock block = m_document->firstBlock(); block.isValid(); block = block.next()) {
        if (block.userState() != NO_KEY)
            held.insert(block.userState());
    }
    m_kept.removeIf([&](const auto& entry) { return !held.contains(entry.key()); });
}
