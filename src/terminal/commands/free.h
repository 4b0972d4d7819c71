#pragma once

#include "terminal/command.h"

class FreeCommand : public Command {
public:
    FreeCommand();
    void execute(CommandSession& session, const QStringList& args) override;

    // One cell of the memory table: kibibytes rounded down, or with `human`
    // powers of 1024 with one decimal ("1.5Ki").
    static QString format_bytes(qint64 size, bool human);
};
