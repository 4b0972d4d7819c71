#pragma once

#include "terminal/command.h"

// The navigation and file-management commands: ls, cd, pwd, mkdir, rm, cp
// and mv. They have no "--help" or "--version" and carry no version.

class LsCommand : public Command {
public:
    LsCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class CdCommand : public Command {
public:
    CdCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class PwdCommand : public Command {
public:
    PwdCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class MkdirCommand : public Command {
public:
    MkdirCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class RmCommand : public Command {
public:
    RmCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class CpCommand : public Command {
public:
    CpCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

class MvCommand : public Command {
public:
    MvCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

namespace files_detail {

// The ten-character mode text of `mode`: type letter, then rwx for owner,
// group and others with s/S and t/T for set-ID and sticky bits.
QString mode_text(unsigned mode);

// The size as "ls -lh" shows it: 0B..1023B, then 1.0K, 1.5K, 1024.0K, ...
QString human_size(qint64 bytes);

} // namespace files_detail
