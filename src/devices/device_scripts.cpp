/*
 * Builds PowerShell script texts from templates and runs one text at a time as a child process,
 * handing back both output streams and the exit code. A caller escapes its values with ps_safe,
 * passes them to a script function, and gives the text it gets back to run_device_script. The
 * larger scripts are joined from shared fragments that hand over through PowerShell variables:
 * $shell and $path must be set before the folder walk, which leaves $folder for the file lookup or
 * the listing. These scripts catch their own errors and print them as "ERROR:" lines on standard
 * output, so the exit code alone does not tell whether they succeeded.
 */
#include "devices/device_scripts.h"

#include "platform/command_processor.h"
#include "platform/environment_text.h"
#include "platform/program_start.h"
#include "platform/service.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QStringDecoder>

namespace device_scripts {
namespace {

// Bounds how long one wait lasts, and so about how late a stop request or an expired time limit is
// noticed.
constexpr int POLL_MS = 50;

QString decode_strictly(const QByteArray& bytes)
{
    // Stateless makes a multi-byte character cut off at the end of the bytes count as an error,
    // instead of being kept back for a next call that never comes.
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    // The decoding happens on conversion to QString, so the type must be spelled out here: with
    // auto, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ScriptError(QStringLiteral("The answer of powershell is not valid text in the system's encoding."));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Puts the values into a script template in one pass over it, so that a
// value that happens to hold a marker is never filled in itself.
QString fill(const QString& script_template, const QHash<QString, QString>& values)
{
    static const QString MARK = QStringLiteral("@@");
    QString result;
    qsizetype pos = 0;
    for (;;) {
        // For "a@@NAME@@b" with NAME set to "x", open is 1 and close is 7, so the key is the 4
        // characters from 3. "a" and "x" are appended, pos becomes 9, and the tail "b" follows
        // after the loop.
        const qsizetype open = script_template.indexOf(MARK, pos);
        if (open < 0)
            break;
        const qsizetype close = script_template.indexOf(MARK, open + MARK.size());
        // An opening marker without a closing one is no marker: pos still stands before it, so the
        // tail copies it unchanged.
        if (close < 0)
            break;
        const QString key = script_template.mid(open + MARK.size(), close - open - MARK.size());
        result += QStringView(script_template).mid(pos, open - pos);
        // A key missing from the values is replaced by nothing, so every marker used in a template
        // needs its entry in the call.
        result += values.value(key);
        pos = close + MARK.size();
    }
    result += QStringView(script_template).mid(pos);
    return result;
}

// From "This PC" down to the folder of $path; leaves it in $folder.
const QString FOLDER_WALK = QStringLiteral(R"PS(    $parts = $path -split '[\\/]' | Where-Object { $_ }
    $folder = $shell.NameSpace(17)
    foreach ($part in $parts) {
        $item = $folder.ParseName($part)
        if (-not $item) {
            $item = $folder.Items() | Where-Object { $_.Name -eq $part } | Select-Object -First 1
        }
        if (-not $item) {
            throw "Path part not found: '$part' in '$($folder.Title)'"
        }
        $folder = $item.GetFolder
        if (-not $folder) {
            throw "'$part' is not a folder."
        }
    }
)PS");

// The file @@NAME@@ in $folder, left in $fileItem.
const QString FILE_LOOKUP = QStringLiteral(R"PS(    $fileItem = $folder.ParseName("@@NAME@@")
    if (-not $fileItem) {
        $fileItem = $folder.Items() | Where-Object { $_.Name -eq "@@NAME@@" } | Select-Object -First 1
    }
    if (-not $fileItem) {
        throw "File not found: '@@NAME@@' in '$($folder.Title)'"
    }
)PS");

} // namespace

// Blocks the calling thread until the script ends, polling in short waits. A nonzero exit code or
// an "ERROR:" line is not a failure here; it reaches the caller in the Answer.
std::optional<Answer> run_device_script(const QString& script, const StopCheck& should_stop,
                                        std::optional<int> time_limit_ms)
{
    // Asked before the program lookup, so a caller that has already stopped gets nothing back even
    // where PowerShell is missing.
    if (should_stop && should_stop())
        return std::nullopt;
    const std::optional<QString> program = platform::service<platform::ProgramLookup>().find_program(
        QStringLiteral("powershell"), platform::environment_text("PATH"));
    if (!program)
        throw ProgramMissing(QStringLiteral("No program named powershell was found on PATH."));

    const platform::CommandProcessor& processes = platform::service<platform::CommandProcessor>();
    QProcess process;
    // A script that tries to read input meets its end at once instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that ending the script ends all it started.
    processes.prepare(process);
    // Started by the path found, as its bytes.
    platform::ProgramStart launch;
    launch.program = *program;
    // Without the user's profile, no profile script can add lines of its own to the output that
    // callers parse.
    launch.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), script};
    if (const std::optional<QString> failure = launch.start(process))
        throw ScriptError(QStringLiteral("Cannot start powershell: ") + *failure);

    // Started after launch.start has returned, so time spent in that call does not count towards
    // the limit.
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        // A false result can mean that the wait ran out or that the process had already ended; the
        // loop condition tells the two apart.
        if (process.waitForFinished(POLL_MS))
            break;
        // Both are sampled in the same round, and a stop request wins: the caller then gets
        // nothing back rather than a timeout error.
        const bool stop = should_stop && should_stop();
        const bool late = time_limit_ms && clock.elapsed() > *time_limit_ms;
        if (stop || late) {
            processes.end_process_tree(process);
            // Lets QProcess take note of the end before the object is destroyed on leaving the
            // function.
            process.waitForFinished();
            if (stop)
                return std::nullopt;
            // The limit is shown in seconds with its fraction: 1500 gives "1.5 seconds".
            throw ScriptError(QStringLiteral("powershell did not finish within ") + QString::number(*time_limit_ms / 1000.0)
                              + QStringLiteral(" seconds."));
        }
    }

    Answer answer;
    // Both streams have to decode: undecodable bytes in the error stream throw as well, even when
    // the output itself is readable.
    answer.out = decode_strictly(process.readAllStandardOutput());
    answer.err = decode_strictly(process.readAllStandardError());
    // After a crash exitCode() has no meaning, so -1 stands for any end that was not a normal
    // exit.
    answer.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return answer;
}

// The result fits only between double quotes; in a single-quoted PowerShell string the added
// backticks would stay in the text.
QString ps_safe(const QString& value)
{
    QString safe;
    safe.reserve(value.size() + 8);
    // One pass over the original, so the backticks added here are not doubled in turn: a"$b
    // becomes a`"`$b.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'`':
            safe += QStringLiteral("``");
            break;
        case u'"':
        case u'$':
        // PowerShell takes typographic double quotes as string delimiters too, so unescaped they
        // would end the string early.
        case u'\u201C':
        case u'\u201D':
        case u'\u201E':
            safe += QLatin1Char('`');
            safe += c;
            break;
        default:
            safe += c;
        }
    }
    return safe;
}

QString shell_path(const QString& wpd_path)
{
    QString path = wpd_path;
    // Has to come before the slashes are turned, since "wpd:\\" would no longer match. It takes
    // out every occurrence, not only a leading one.
    path.remove(QStringLiteral("wpd://"));
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

// Does not check that the marker is there: a line without it comes back merely trimmed, so the
// caller has to pick the right line first.
QString result_path(const QString& line)
{
    QString path = line;
    path.remove(QStringLiteral("RESULT:"));
    return path.trimmed();
}

QString discovery_script()
{
    return QStringLiteral(R"PS(try {
    $pnpDevices = Get-PnpDevice -Class WPD -Status OK
    foreach ($pnpDevice in $pnpDevices) {
        $deviceName = $pnpDevice.FriendlyName
        if (-not $deviceName) { continue }
        Write-Output "wpd://$($deviceName);;$($deviceName)"
    }
} catch {
}
)PS");
}

// Prints the folder's items as JSON on one line. The array goes through a pipe, which unrolls it,
// so a folder with one item gives a single object instead of an array, and an empty folder gives
// no JSON at all.
QString listing_script(const QString& safe_shell_path)
{
    // The 'Stop' preference turns errors that PowerShell would only report into ones that reach
    // the catch block and become an "ERROR:" line.
    const QString script_template = QStringLiteral(R"PS($ErrorActionPreference = 'Stop'
try {
    $path = "@@PATH@@"
    $shell = New-Object -ComObject Shell.Application
)PS") + FOLDER_WALK + QStringLiteral(R"PS(    $items = $folder.Items()
    $res = @()
    foreach ($i in $items) {
        $date = $i.ModifyDate
        $dateStr = ""
        if ($date) { $dateStr = $date.ToString("yyyy-MM-dd HH:mm:ss") }
        $res += @{Name=$i.Name; Path=$i.Path; IsFolder=$i.IsFolder; Size=$i.Size; Type=$i.Type; Date=$dateStr}
    }
    $res | ConvertTo-Json -Compress
} catch {
    Write-Output "ERROR: $($_.Exception.Message)"
}
)PS");
    return fill(script_template, {{QStringLiteral("PATH"), safe_shell_path}});
}

// CopyHere can return before the copy is done, so the script looks into the temporary folder every
// 500 ms for up to 30 seconds and reports the first entry once it is longer than 0 bytes. That
// folder must exist and be empty beforehand, or a leftover file would be reported instead.
QString thumbnail_script(const QString& safe_shell_path, const QString& safe_file_name, const QString& safe_temp_dir)
{
    const QString script_template = QStringLiteral(R"PS($ErrorActionPreference = 'Stop'
try {
    $shell = New-Object -ComObject Shell.Application
    $path = "@@PATH@@"
)PS") + FOLDER_WALK + FILE_LOOKUP + QStringLiteral(R"PS(    $destination = $shell.NameSpace("@@TEMP@@")
    $destination.CopyHere($fileItem, 20)
    Start-Sleep -Milliseconds 500
    $timeoutSeconds = 30
    $stopwatch = [System.Diagnostics.Stopwatch]::StartNew()
    while ($stopwatch.Elapsed.TotalSeconds -lt $timeoutSeconds) {
        $entries = @(Get-ChildItem -Path "@@TEMP@@")
        if ($entries.Count -gt 0) {
            $candidate = $entries[0].FullName
            try {
                $copied = Get-Item -LiteralPath $candidate
                if ($copied.Length -gt 0) {
                    Write-Output "RESULT:$candidate"
                    exit 0
                }
            } catch {
            }
        }
        Start-Sleep -Milliseconds 500
    }
    throw "Timeout waiting for thumbnail file copy."
} catch {
    Write-Output "ERROR: $($_.Exception.Message)"
}
)PS");
    // Filled after the fragments are joined, because the NAME markers stand in FILE_LOOKUP and not
    // in the text above.
    return fill(script_template, {{QStringLiteral("PATH"), safe_shell_path},
                                  {QStringLiteral("NAME"), safe_file_name},
                                  {QStringLiteral("TEMP"), safe_temp_dir}});
}

// Stricter than the thumbnail script: within 60 seconds the first entry must show the same nonzero
// length twice, 300 ms apart. With 4096 bytes and then 8192 it is still growing, and the loop goes
// round again. "DEBUG:" lines surround the answer, so a caller must find the "RESULT:" or "ERROR:"
// line by its prefix.
QString copy_script(const QString& safe_shell_path, const QString& safe_file_name, const QString& safe_temp_dir)
{
    // The walk and the lookup are separate fragments so that a "DEBUG:" line can stand between
    // them; the lines after the lookup rely on the $fileItem it leaves.
    const QString script_template = QStringLiteral(R"PS($ErrorActionPreference = 'Stop'
try {
    $shell = New-Object -ComObject Shell.Application
    Write-Output "DEBUG: Navigating to @@PATH@@"
    $path = "@@PATH@@"
)PS") + FOLDER_WALK + QStringLiteral(R"PS(    Write-Output "DEBUG: Looking for file @@NAME@@"
)PS") + FILE_LOOKUP + QStringLiteral(R"PS(    Write-Output "DEBUG: Found file item: $($fileItem.Name)"
    Write-Output "DEBUG: File size: $($fileItem.Size)"
    $destination = $shell.NameSpace("@@TEMP@@")
    Write-Output "DEBUG: Copying to @@TEMP@@"
    $destination.CopyHere($fileItem, 20)
    Start-Sleep -Milliseconds 500
    $timeoutSeconds = 60
    $stopwatch = [System.Diagnostics.Stopwatch]::StartNew()
    while ($stopwatch.Elapsed.TotalSeconds -lt $timeoutSeconds) {
        $entries = @(Get-ChildItem -Path "@@TEMP@@")
        if ($entries.Count -gt 0) {
            $candidate = $entries[0].FullName
            Write-Output "DEBUG: Found potential file in temp dir: $candidate"
            try {
                $firstLength = (Get-Item -LiteralPath $candidate).Length
                if ($firstLength -gt 0) {
                    Start-Sleep -Milliseconds 300
                    $secondLength = (Get-Item -LiteralPath $candidate).Length
                    if ($firstLength -eq $secondLength) {
                        Write-Output "RESULT:$candidate"
                        exit 0
                    }
                }
            } catch {
                Write-Output "DEBUG: File found but not ready, retrying..."
            }
        }
        Start-Sleep -Milliseconds 500
    }
    $entries = @(Get-ChildItem -Path "@@TEMP@@")
    if ($entries.Count -gt 0) {
        $candidate = $entries[0].FullName
        if ((Get-Item -LiteralPath $candidate).Length -gt 0) {
            Write-Output "RESULT:$candidate"
            exit 0
        }
    }
    throw "Timeout or error waiting for file copy to complete."
} catch {
    Write-Output "ERROR: $($_.Exception.Message)"
    Write-Output "DEBUG: Exception Item: $_"
}
)PS");
    return fill(script_template, {{QStringLiteral("PATH"), safe_shell_path},
                                  {QStringLiteral("NAME"), safe_file_name},
                                  {QStringLiteral("TEMP"), safe_temp_dir}});
}

} // namespace device_scripts
