#pragma once

#include "devices/path_request_worker.h"

#include <QString>

// Adds up the lengths of all files below a folder on its own thread, for the
// size column. Paths come in through `request_size`; each total leaves
// through `size_calculated`. Symbolic links are never followed: not to files,
// not to folders, so a walk stays inside its tree and cannot loop.
class FolderSizeWorker : public PathRequestWorker {
    Q_OBJECT

public:
    FolderSizeWorker();
    ~FolderSizeWorker() override;

    // Queues `path` the first time it is asked for; later requests for the
    // same text do nothing.
    void request_size(const QString& path);

    // "0.0 B", "1.2 KB", "1024.0 KB", "1.0 MB" ... "1024.0 PB": steps of 1024,
    // one decimal rounded half to even. Callable from any thread.
    static QString format_size(qint64 size);

Q_SIGNALS:
    // `path` exactly as it was requested, the total in bytes and its text.
    void size_calculated(const QString& path, qint64 total, const QString& size_text);

protected:
    void run() override;

private:
    // The total below `path`, or nothing when the worker was stopped on the
    // way or the walk failed (logged: a total without part of the tree is
    // never sent).
    std::optional<qint64> walk(const QString& path) const;
    static std::optional<qint64> failed(const QString& path, const QString& reason);
};
