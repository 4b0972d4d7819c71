#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// How the folders of PATH are searched for an installed Python interpreter.
struct InterpreterSearch {
    // What separates the folders in the PATH text.
    QChar path_separator;
    // File names tried in each folder, the preferred one first.
    QStringList candidates;
};

InterpreterSearch python_interpreter_search();

} // namespace platform
