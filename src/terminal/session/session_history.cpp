#include "terminal/session/terminal_session.h"

#include "common/file_append.h"
#include "common/file_ops.h"
#include "common/line_end.h"
#include "common/named_file.h"
#include "common/own_file.h"
#include "common/paths.h"
#include "platform/user_folders.h"
#include "terminal/session/history_lines.h"

#include <QFile>
#include <QLineEdit>

#include <fcntl.h>

QString TerminalSession::history_file_path()
{
    return paths::join(platform::home_dir(), QStringLiteral(".quillbarrow_terminal_history"));
}

void TerminalSession::load_history()
{
    const QString path = history_file_path();
    if (!fsops::exists(path) || own_file::is_null_device(path) || !own_file::may_read(path))
        return;
    QFile file;
    if (fsops::open_named(file, path, QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    // A line holds names as typed: a byte that is not UTF-8 is read back as
    // the very byte it was, so a recalled line names the same file.
    const QString text = fsops::decode(bytes);

    command_history = history_lines::entries_of(text);
}

void TerminalSession::save_history_item(const QString& entry)
{
    // One line of the file, whatever line breaks the entry holds.
    const QString cmd = history_lines::line_of(entry);
    // Appending to anything but a regular file could block, or feed
    // a device; the null device keeps nothing anyway.
    const QString path = history_file_path();
    if (!own_file::may_write(path))
        return;
    // The file holds every command typed, so only its owner may read it.
    // It is read too, to see whether it ends in a line end.
    QFile file;
    if (fsops::open_named(file, path, QIODevice::ReadWrite | QIODevice::Append, 0600))
        return;
    // A line a failed append cut short stays: other tabs append to the same
    // file, and cutting it off could take their lines too. The next line
    // starts on a line of its own, so the cut line never runs into it and
    // is recalled as the part of the command it holds, for the user to see
    // before running anything.
    FileAppend line{platform::UniqueFd(::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0)), FileAppend::Start::OnFreshLine};
    file.close();
    if (!line.append(to_text_file_bytes(cmd + QLatin1Char('\n'))))
        line.finish();
}

void TerminalSession::navigate_history(int direction)
{
    if (command_history.isEmpty())
        return;
    const int count = static_cast<int>(command_history.size());
    history_index += direction;
    if (history_index < 0)
        history_index = 0;
    else if (history_index > count)
        history_index = count;
    if (history_index < count)
        input_line->setText(command_history.at(history_index));
    else
        input_line->clear();
}
