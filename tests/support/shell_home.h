#pragma once

#include "common/name_text.h"

#include <QProcess>
#include <QString>

// What the system's shell makes of the word "~user": the home folder of
// that user in the system's user database, or the word as typed when no
// user has the name. The terminal's own reading is checked against it.
inline QString shell_home_of(const QString& user)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ~") + user});
    shell.waitForFinished(-1);
    return fsops::decode(shell.readAllStandardOutput());
}
