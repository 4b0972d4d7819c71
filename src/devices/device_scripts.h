#pragma once

#include "platform/text_error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Portable devices (phones, cameras) have no path in the file system; the
// program reaches them only through PowerShell scripts that drive the
// Windows shell. This module starts PowerShell with one script, reads its
// answer, and holds the script texts and the rules they share.
namespace device_scripts {

// A failure to run a script at all (PowerShell missing or not starting, an
// answer that cannot be decoded). The operation that ran it takes its
// failure path with the text.
class ScriptError : public TextError {
public:
    using TextError::TextError;
    const QString& text() const { return message(); }
};

// No program named "powershell" is on PATH.
class ProgramMissing : public ScriptError {
public:
    using ScriptError::ScriptError;
};

struct Answer {
    QString out;
    QString err;
    int exit_code = 0;
};

// Whether the caller wants a running script ended; asked every 50 ms.
using StopCheck = std::function<bool()>;

// Runs "powershell" from PATH with "-NoProfile", "-Command" and `script` as
// one argument, and waits until it has ended. Both streams are decoded
// strictly in the system's code page with "\r\n" made "\n". Returns nothing
// when `should_stop` said so before or while PowerShell ran; the process,
// and whatever it started, is then already ended. With a `time_limit_ms`,
// a script that runs longer is ended and reported as a ScriptError.
// Throws ScriptError (ProgramMissing when there is no PowerShell).
std::optional<Answer> run_device_script(const QString& script, const StopCheck& should_stop = {},
                                        std::optional<int> time_limit_ms = std::nullopt);

// `value` made safe to stand between the double quotes of a PowerShell
// string: backticks doubled, then a backtick before every double quote
// (straight or typographic) and every "$".
QString ps_safe(const QString& value);

// The device path "wpd://Phone/Internal storage/DCIM" as the shell walk takes
// it: "Phone\Internal storage\DCIM".
QString shell_path(const QString& wpd_path);

// "RESULT:" taken out of an answer line, and the rest trimmed.
QString result_path(const QString& line);

// The scripts. Every argument is a value already passed through ps_safe.
QString discovery_script();
QString listing_script(const QString& safe_shell_path);
QString thumbnail_script(const QString& safe_shell_path, const QString& safe_file_name, const QString& safe_temp_dir);
QString copy_script(const QString& safe_shell_path, const QString& safe_file_name, const QString& safe_temp_dir);

} // namespace device_scripts
