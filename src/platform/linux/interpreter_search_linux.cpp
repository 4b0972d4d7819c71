#include "platform/interpreter_search.h"

namespace platform {

InterpreterSearch python_interpreter_search()
{
    // "python3" first: where a plain "python" exists beside it, it can still
    // be the old Python 2.
    return {QLatin1Char(':'), {QStringLiteral("python3"), QStringLiteral("python")}};
}

} // namespace platform
