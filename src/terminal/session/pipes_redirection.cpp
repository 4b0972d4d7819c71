/*
 * Runs command lines that hold a pipe or a redirection. Both functions split the tokens, run the
 * commands through _run_command and collect output in a CaptureScope, which then feeds the next
 * stage or the target file. A missing command throws LineAbort, while a missing target or a file
 * fault is only printed.
 */
#include "terminal/session/session_scopes.h"

#include "common/line_end.h"
#include "terminal/session/redirection_target.h"

namespace {

const QString MISSING_COMMAND = QStringLiteral("Syntax error: missing command");

} // namespace

void TerminalSession::_handle_pipes(const QStringList& tokens)
{
    QList<QStringList> stages(1);
    for (const QString& token : tokens) {
        if (token == QLatin1String("|"))
            stages.append(QStringList());
        else
            stages.last().append(token);
    }

    std::optional<QString> input_data;
    // Stages are checked as they are reached: in a | | b, a has already run when the empty stage
    // throws.
    for (qsizetype i = 0; i < stages.size(); ++i) {
        // A stage without a command word stops the rest of the line.
        if (stages.at(i).isEmpty())
            throw LineAbort{MISSING_COMMAND};
        if (i + 1 < stages.size()) {
            // The capture lasts for one stage, so the last stage prints wherever the caller's
            // output goes.
            CaptureScope capture(*this);
            _run_command(stages.at(i), input_data);
            input_data = capture.take_joined();
        } else {
            _run_command(stages.at(i), input_data);
        }
    }
}

void TerminalSession::_handle_redirection(const QStringList& tokens)
{
    // The tokens must hold one of the two operators. With both, ">>" wins: a > b >> c appends to c
    // and hands a > b to _run_command.
    const bool append = tokens.contains(QStringLiteral(">>"));
    const QString op = append ? QStringLiteral(">>") : QStringLiteral(">");
    const qsizetype position = tokens.indexOf(op);
    if (position == tokens.size() - 1) {
        print_output(QStringLiteral("Syntax error: missing redirection target"));
        return;
    }
    const QStringList command = tokens.mid(0, position);
    if (command.isEmpty())
        throw LineAbort{MISSING_COMMAND};
    // Settled before the command runs, so a folder change made by the command cannot move the
    // target.
    const QString target = resolve_path(_word(tokens.at(position + 1)));

    QString output;
    {
        CaptureScope capture(*this);
        _run_command(command);
        output = capture.take_lines();
    }

    // The file is opened only now, so "cat f > f" still reads the old f.
    RedirectionTarget file;
    const auto mode = append ? RedirectionTarget::Mode::Append : RedirectionTarget::Mode::Replace;
    std::optional<QString> fault = file.open(target, mode);
    // Converted a piece at a time, so the output is never held twice.
    text::TextPieces pieces(output);
    QStringView piece;
    while (!fault && pieces.next(piece))
        fault = file.write(to_text_file_bytes(piece));
    // The first fault ends the writing, and finish() is called only when every piece went in.
    if (!fault)
        fault = file.finish();
    if (fault)
        print_output(QStringLiteral("Redirection error: ") + target + QStringLiteral(": ") + *fault);
}
