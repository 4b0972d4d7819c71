// Tab completion of file and folder names in the input line.

#include "terminal/session/terminal_session.h"

#include "common/file_ops.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/text_order.h"
#include "platform/text_error.h"
#include "terminal/session/completion_state.h"
#include "terminal/session/completion_words.h"
#include "terminal/session_rules.h"

#include <QLineEdit>

namespace {

// The longest run of leading characters all texts share, whole characters:
// two characters beyond U+FFFF may share the first half of their pair.
QString common_prefix(const QStringList& texts)
{
    // The list must not be empty. The first text is cut down by each one in turn: "foo_bar",
    // "foo_baz" and "fob" give "foo_ba" and then "fo".
    QString prefix = texts.first();
    for (const QString& text : texts) {
        qsizetype length = 0;
        while (length < prefix.size() && length < text.size() && prefix.at(length) == text.at(length))
            ++length;
        prefix.truncate(length);
    }
    // A high surrogate at the end has lost its second half, so it goes too.
    if (!prefix.isEmpty() && prefix.back().isHighSurrogate())
        prefix.chop(1);
    return prefix;
}

// The folder part of a word as typed: everything before its last
// separator, trailing separators dropped except at the root.
QString shown_folder_part(const QString& token)
{
    // The word must contain a separator. "src//ma" is cut to "src/" and then to "src"; "/etc" is
    // cut to nothing, which stands for the root.
    QString folder = token.left(token.lastIndexOf(paths::SEPARATOR));
    while (folder.size() > 1 && folder.endsWith(paths::SEPARATOR))
        folder.chop(1);
    if (folder.isEmpty())
        return QString(paths::SEPARATOR); // the word began at the root
    return folder;
}

} // namespace

// The first Tab looks up names that begin with the typed word. A single match is put in at once, a
// longer beginning shared by all matches is put in without starting a cycle, and otherwise a cycle
// through the matches begins. Later Tabs just step through that cycle, without reading the folder
// again, until eventFilter resets completion_state.
void TerminalSession::handle_tab_completion()
{
    if (completion_state) {
        // Wraps round: with 3 matches, index 2 is followed by 0. A cycle is created with at least
        // two matches, so the divisor is not zero.
        completion_state->index = (completion_state->index + 1) % int(completion_state->matches.size());
        _apply_completion();
        return;
    }

    const QString text = input_line->text();
    const completion_words::TypedWord word = completion_words::word_at(text, input_line->cursorPosition());
    const QString& token = word.text;

    QString folder = m_cwd;
    QString prefix = token;
    QString shown_folder;
    const bool has_folder_part = token.contains(paths::SEPARATOR);
    if (has_folder_part) {
        // The lookup uses word.path(), while token is kept for display, so the line keeps the
        // folder as the user wrote it.
        const QString absolute = paths::join(m_cwd, word.path());
        // After "src/" every listed name in that folder fits, so the prefix is empty. "src/ma"
        // instead looks in src for names that begin with "ma".
        if (token.endsWith(paths::SEPARATOR)) {
            folder = absolute;
            prefix.clear();
            shown_folder = token;
        } else {
            folder = paths::dirname(absolute);
            prefix = paths::basename(absolute);
            shown_folder = shown_folder_part(token);
        }
    }

    // A folder that does not exist is normal while typing, so it ends quietly instead of reaching
    // the log as an error.
    if (!fsops::is_dir(folder))
        return;

    try {
        QStringList names;
        for (const QString& name : fsops::list_dir(folder)) {
            // Upper and lower case differ here: "ma" does not find "Makefile".
            if (name.startsWith(prefix))
                names.append(name);
        }
        if (names.isEmpty())
            return;
        // Gives the cycle a fixed order, whatever order the folder lists its names in.
        text_order::sort_by_code_point(names);

        // Each completion as typed, and as the line gets it: a name that
        // cannot be one literal word is never offered.
        QStringList completions;
        // Runs in step with completions: the same index is the same name, there as typed and here
        // as the line gets it. Both are appended to together.
        QList<completion_words::InputWord> written;
        QStringList left_out;
        for (const QString& name : names) {
            QString completion = name;
            const bool is_folder = fsops::is_dir(paths::join(folder, name));
            if (is_folder)
                completion += paths::SEPARATOR;
            // A shown folder that already ends in a separator gets no second one, so "/" and
            // "etc/" give "/etc/".
            if (has_folder_part)
                completion = shown_folder.endsWith(paths::SEPARATOR) ? shown_folder + completion
                                                                     : shown_folder + paths::SEPARATOR + completion;
            if (const auto input = completion_words::input_word(completion, word, is_folder)) {
                completions.append(completion);
                written.append(*input);
            } else {
                left_out.append(name);
            }
        }
        if (!left_out.isEmpty()) {
            // Said on the screen, where the user pressed Tab and saw
            // nothing offered, and kept in the log.
            const QString why = session_rules::left_out_warning(QStringLiteral("Tab completion"),
                                                                left_out.join(QStringLiteral(", ")));
            dlog::warning(why);
            print_line(why);
        }
        if (completions.isEmpty())
            return;

        // The text around the word is kept, and put replaces the word alone. It sets the cursor
        // last, because setText moves it to the end of the line.
        const QString before = text.left(word.start);
        const QString after = text.mid(word.end);
        const auto put = [&](const completion_words::InputWord& input) {
            input_line->setText(before + input.text + after);
            input_line->setCursorPosition(int(before.size()) + input.cursor);
        };
        if (completions.size() == 1) {
            put(written.first());
            return;
        }
        const QString shared = common_prefix(completions);
        // For "ma" with main.cpp and main.h, the shared "main." is longer and goes in. The next
        // Tab finds nothing longer to share and starts the cycle.
        if (shared.size() > token.size()) {
            // Passed like a folder, as a word that is not finished yet. If it cannot be written as
            // a word, the line stays unchanged.
            if (const auto input = completion_words::input_word(shared, word, true))
                put(*input);
            return;
        }
        auto state = std::make_shared<CompletionState>();
        for (const completion_words::InputWord& input : written) {
            state->matches.append(input.text);
            state->cursors.append(input.cursor);
        }
        state->index = 0;
        state->start_pos = word.start;
        // The cycle keeps the line as it was before completion, so a new candidate replaces the
        // typed word and not the candidate before it.
        state->original_text = text;
        state->token_len = word.end - word.start;
        completion_state = state;
        _apply_completion();
    } catch (const fsops::Error& error) {
        // Caught here because this runs inside an event filter, and Qt does not support exceptions
        // passing through its event loop.
        dlog::warning(QStringLiteral("Tab completion error: ") + error.text());
    } catch (const std::exception& error) {
        dlog::warning(QStringLiteral("Tab completion error: ") + TextError::message_of(error));
    }
}

void TerminalSession::_apply_completion()
{
    if (!completion_state)
        return;
    const CompletionState& state = *completion_state;
    const QString& candidate = state.matches.at(state.index);
    // For "cat ma x", start_pos is 4 and token_len is 2, so the candidate "main.h" gives "cat
    // main.h x".
    const QString line = state.original_text.left(state.start_pos) + candidate
        + state.original_text.mid(state.start_pos + state.token_len);
    input_line->setText(line);
    // The cursor offset counts from the start of the candidate; where none is recorded, the cursor
    // goes behind the candidate.
    const int cursor = state.index < state.cursors.size() ? state.cursors.at(state.index) : int(candidate.size());
    input_line->setCursorPosition(state.start_pos + cursor);
}
