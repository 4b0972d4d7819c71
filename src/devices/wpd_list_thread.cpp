/*
 * Turns the requested path into a listing script, runs it on this thread and sorts its standard
 * output into three cases: text marked as an error, nothing at all, or JSON. The stop flag is the
 * only state that changes between threads: stop sets it, and run passes a check of it to the
 * script runner. It is never cleared, so an object once stopped cannot list again; another listing
 * needs a new object.
 */
#include "devices/wpd_list_thread.h"

#include "devices/device_scripts.h"

#include "common/log.h"
#include "platform/text_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <exception>

WPDListThread::WPDListThread(const QString& path)
    : QThread(nullptr)
    , path_str(path)
{
}

WPDListThread::~WPDListThread()
{
    // The flag goes up before the wait, or the wait would last as long as the script does. The
    // thread must have ended before the members go, since run reads both path_str and the flag;
    // for a thread that never started, wait returns at once.
    stop();
    wait();
}

void WPDListThread::stop()
{
    m_stop_requested.store(true);
}

void WPDListThread::run()
{
    using namespace device_scripts;
    dlog::debug(QStringLiteral("WPDListThread: Starting for path: ") + path_str);
    const QString ps_safe_path = ps_safe(shell_path(path_str));
    const QString script = listing_script(ps_safe_path);

    // An exception that left run would end the whole program, so each one is turned into a log
    // line and an error text here.
    try {
        dlog::debug(QStringLiteral("WPDListThread: Executing PowerShell command..."));
        const std::optional<Answer> answer = run_device_script(script, [this] { return m_stop_requested.load(); });
        if (!answer)
            return;
        // Trimmed first, so that output of nothing but line breaks counts as empty and leading
        // blanks cannot hide the error mark tested below.
        const QString output = answer->out.trimmed();
        const QString errors = answer->err.trimmed();
        dlog::debug(QStringLiteral("WPDListThread: PowerShell stdout:\n") + output);
        // What the script writes to its error stream is only logged; standard output alone decides
        // which signal goes out.
        if (!errors.isEmpty())
            dlog::warning(QStringLiteral("WPDListThread: PowerShell stderr:\n") + errors);

        if (output.startsWith(QStringLiteral("ERROR:"))) {
            dlog::error(QStringLiteral("WPDListThread: PowerShell script returned an error: ") + output);
            Q_EMIT error_occurred(output);
            return;
        }
        if (output.isEmpty()) {
            dlog::debug(QStringLiteral("WPDListThread: PowerShell returned empty output. Emitting empty list."));
            Q_EMIT results_ready({});
            return;
        }

        QJsonParseError parse_error{};
        const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &parse_error);
        if (parse_error.error != QJsonParseError::NoError || (!document.isArray() && !document.isObject())) {
            // The offset counts bytes of the UTF-8 form, not characters of the logged text: an "é"
            // before the fault moves it by two.
            const QString reason = parse_error.error != QJsonParseError::NoError
                ? parse_error.errorString() + QStringLiteral(" at offset ") + QString::number(parse_error.offset)
                : QStringLiteral("neither an object nor an array");
            dlog::error(QStringLiteral("WPDListThread: JSON decode error: ") + reason + QStringLiteral(". Raw output: ")
                        + output);
            Q_EMIT results_ready({});
            return;
        }
        // One entry comes as a bare object, several as an array.
        const QVariantList items =
            document.isObject() ? QVariantList{document.object().toVariantMap()} : document.array().toVariantList();
        dlog::debug(QStringLiteral("WPDListThread: Successfully parsed ") + QString::number(items.size())
                    + QStringLiteral(" items from JSON."));
        Q_EMIT results_ready(items);
    } catch (const std::exception& error) {
        // A stopped listing says nothing, whatever ended it.
        if (m_stop_requested.load())
            return;
        const QString text = TextError::message_of(error);
        dlog::error(QStringLiteral("WPDListThread: Exception during run: ") + text);
        Q_EMIT error_occurred(text);
    }
}
