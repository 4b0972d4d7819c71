#pragma once

#include "platform/file_descriptor.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// Appends to an open file as a shell's ">>" does: each write and the close
// that finishes them are checked, and the first failure returns the
// system's reason; nothing is written after it.
//
// What a failed write put in the file stays there. Other programs may
// append to the same file meanwhile (a log, another tab's history), and the
// system cannot cut a file back only if nothing followed what was written:
// cutting back could take their bytes with ours. So nothing this program
// did not write is ever removed, and the failure is told instead.
class FileAppend {
public:
    // Where the appended text begins. With OnFreshLine, a file that does
    // not end in a line end (a line a failed append cut short, or text
    // saved without a final line end) gets one first, in the same write as
    // the first piece, so no line runs into the next. The file must then be
    // open for reading too; where its last byte cannot be read, the line
    // end is written all the same: an empty line reads as none, whereas two
    // lines run together read as another line.
    enum class Start { AtEnd, OnFreshLine };

    explicit FileAppend(platform::UniqueFd fd, Start start = Start::AtEnd);
    ~FileAppend();
    FileAppend(const FileAppend&) = delete;
    FileAppend& operator=(const FileAppend&) = delete;

    std::optional<QString> append(QByteArrayView piece);
    // Closes the file, which finishes the writes (network and user-space
    // file systems put the data away only then).
    std::optional<QString> finish();

private:
    std::optional<QString> fail();

    platform::UniqueFd m_fd;
    Start m_start;
    std::optional<QString> m_fault;
};
