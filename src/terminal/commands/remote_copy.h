#pragma once

#include <QString>
#include <QStringList>

class CommandSession;

// What scp and rsync share: both hand their words to the installed tool of
// their name, with the session's piped text as its input.
namespace remote_copy {

struct Tool {
    QString name;
    QString version;
    QString help_text;
    QString not_found;
    QString usage;
};

void run(CommandSession& session, const QStringList& args, const Tool& tool);

} // namespace remote_copy
