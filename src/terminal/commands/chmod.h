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

// A parsed mode: an octal number, or a list of (operator, letters) pairs.
struct Mode {
    bool is_octal = false;
    bool octal_too_large = false; // more than the system's mode argument holds
    unsigned long octal_mode = 0;
    QList<QPair<QChar, QString>> symbolic_ops;
};

// nullopt when the text is digits holding an 8 or a 9.
std::optional<Mode> parse_mode(const QString& mode_str);

// The bits a symbolic mode gives, starting from `current`.
unsigned apply_symbolic(const Mode& mode, unsigned current);

} // namespace chmod_detail
