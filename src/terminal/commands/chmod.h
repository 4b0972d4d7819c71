#pragma once

#include "terminal/command.h"

#include <QList>
#include <QPair>

#include <optional>

class ChmodCommand : public Command {
public:
    ChmodCommand();
    void execute(CommandSession& session, const QStringList& args) override;
};

namespace chmod_detail {

// One clause of a symbolic mode: the classes its who letters name (the
// owner's, group's and others' bits with the set-user-ID, set-group-ID and
// sticky bit that goes with each; 0 when it names none) and its operators
// in order, each with the letters after it.
struct Clause {
    unsigned who = 0;
    QList<QPair<QChar, QString>> actions;
};

// A parsed mode: an octal number, or a list of clauses.
struct Mode {
    bool is_octal = false;
    bool octal_too_large = false; // more than the system's mode argument holds
    unsigned long octal_mode = 0;
    QList<Clause> clauses;
};

// nullopt when the text is digits holding an 8 or a 9.
std::optional<Mode> parse_mode(const QString& mode_str);

// The bits a symbolic mode gives an entry whose bits are `current`, as the
// system's chmod gives them: each clause acts on the classes it names; one
// that names none acts on all three, less the bits `umask` takes away. A
// folder (`folder`) keeps its set-ID bits unless a clause names them ("s"),
// and takes X as x.
unsigned apply_symbolic(const Mode& mode, unsigned current, bool folder, unsigned umask);

} // namespace chmod_detail
