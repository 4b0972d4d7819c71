#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A program named "powershell", put first on PATH while this object lives,
// that answers the device scripts from canned files instead of a device.
//
// It tells the four scripts apart by their texts ("discovery", "listing",
// "thumbnail", "copy"), records every script it is given, and answers the
// n-th call of a kind from the files set for that call, or else from those
// set for the kind: the standard output (where "@DEST@" stands for the
// folder the script copies into), the standard error, the exit code, a
// delay, and files it puts into that folder before answering, as the shell's
// copy would.
class FakePowershell {
public:
    FakePowershell();
    ~FakePowershell();

    // `call` 0 sets the answer of every call of the kind; 1, 2, ... one call.
    void answer(const QString& kind, const QByteArray& out, int call = 0);
    void error_text(const QString& kind, const QByteArray& err, int call = 0);
    void exit_code(const QString& kind, int code, int call = 0);
    void delay(const QString& kind, int seconds, int call = 0);
    void copied_file(const QString& kind, const QString& name, const QByteArray& content, int call = 0);

    // How often a kind was run, the script text of one run (1, 2, ...) and
    // the arguments before the script.
    int calls(const QString& kind) const;
    QString script(const QString& kind, int call) const;
    QStringList leading_arguments(const QString& kind, int call) const;
    // The process id of the delay of a run, once it has begun.
    qint64 delay_pid(const QString& kind, int call) const;

    QString bin_dir() const;

private:
    QString file(const QString& kind, int call, const QString& what) const;
    void write(const QString& path, const QByteArray& bytes) const;

    QTemporaryDir m_dir;
    QByteArray m_previous_path;
};

// PATH set to one empty folder while this object lives: no powershell, no
// udisksctl, no umount.
class EmptyPath {
public:
    EmptyPath();
    ~EmptyPath();

private:
    QTemporaryDir m_dir;
    QByteArray m_previous_path;
};
