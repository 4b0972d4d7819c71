#pragma once

#include "terminal/command.h"

class DfCommand : public Command {
public:
    DfCommand();
    void execute(CommandSession& session, const QStringList& args) override;

    // The drive part of `path` by Windows path rules: "C:" of "C:\Users",
    // "\\server\share" of a network path, "" where there is none (every
    // path without drive letters).
    static QString windows_drive_part(const QString& path);
};
