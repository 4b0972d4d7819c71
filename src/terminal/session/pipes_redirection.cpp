#include "terminal/session/session_scopes.h"

#include "common/line_end.h"

#include <QFile>

namespace {

const QString MISSING_COMMAND = QStringLiteral("Syntax error: missing command");

constexpr qsizetype WRITE_CHUNK = 1 << 16;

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
    for (qsizetype i = 0; i < stages.size(); ++i) {
        // A stage without a command word stops the rest of the line.
        if (stages.at(i).isEmpty())
            throw LineAbort{MISSING_COMMAND};
        if (i + 1 < stages.size()) {
            CaptureScope capture(*this);
            _run_command(stages.at(i), input_data);
            input_data = capture.joined();
        } else {
            _run_command(stages.at(i), input_data);
        }
    }
}

void TerminalSession::_handle_redirection(const QStringList& tokens)
{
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
    const QString target = resolve_path(_unquote(tokens.at(position + 1)));

    QStringList output;
    {
        CaptureScope capture(*this);
        _run_command(command);
        output = capture.take();
    }

    // The file is opened only now, so "cat f > f" still reads the old f.
    QFile file(target);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!file.open(mode)) {
        print_output(QStringLiteral("Redirection error: ") + target + QStringLiteral(": ") + file.errorString());
        return;
    }
    // The captured texts joined with line feeds, and one after the last,
    // written as they are converted.
    QByteArray bytes;
    bool written = true;
    for (qsizetype i = 0; i < output.size() && written; ++i) {
        bytes += to_text_file_bytes(output.at(i));
        bytes += TEXT_LINE_END;
        if (bytes.size() >= WRITE_CHUNK || i + 1 == output.size()) {
            written = file.write(bytes) == bytes.size();
            bytes.clear();
        }
    }
    if (output.isEmpty())
        written = file.write(TEXT_LINE_END) == qsizetype(sizeof TEXT_LINE_END - 1);
    if (!written || !file.flush()) {
        print_output(QStringLiteral("Redirection error: ") + target + QStringLiteral(": ") + file.errorString());
        return;
    }
    file.close();
}
