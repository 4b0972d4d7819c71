#pragma once

#include "terminal/command.h"

class FindCommand : public Command {
public:
    FindCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

namespace find_detail {

// Shell-style wildcard match of the whole `name`, ignoring case: "*", "?",
// "[set]", "[!set]" with ranges; an unclosed "[" matches itself.
bool wildcard_match(const QString& pattern, const QString& name);

} // namespace find_detail
