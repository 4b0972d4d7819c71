/*
 * Runs the assistant's chat as a cycle: send_message locks the input, start_request gathers the
 * context and starts a worker, and the worker's signals lead to handle_response or handle_error,
 * which unlock the input again. The one path that keeps it locked is the retry after a context
 * error, where the second request takes over that duty. session_id ties requests into one
 * conversation and is replaced on such a retry and when the chat is cleared. Failures on the way
 * end up as "System" lines in the chat.
 */
#include "services/assistant/qai_dialog.h"

#include "common/compact_json.h"
#include "common/log.h"
#include "platform/text_error.h"
#include "services/assistant/qai_worker.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

const QString GREETING = QStringLiteral("Hello! I can help you draw. Describe what you want.");

// Lower-case phrases in an answer that mean the server ran out of context
// or quota for this conversation.
const QStringList TOKEN_ERROR_PHRASES{QStringLiteral("exceed context window"), QStringLiteral("token limit"),
                                      QStringLiteral("quota")};

// Senders other than "QAI" and "System", such as "You", get white.
QString sender_colour(const QString& sender)
{
    if (sender == QLatin1String("QAI"))
        return QStringLiteral("#00BFFF");
    if (sender == QLatin1String("System"))
        return QStringLiteral("#FF4444");
    return QStringLiteral("#FFFFFF");
}

// toHtmlEscaped leaves the single quote alone, so it is replaced here. This comes second because
// the "&" of "&#x27;" would otherwise be escaped again.
QString escape_html(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#x27;"));
}

} // namespace

QAIDialog::QAIDialog(std::shared_ptr<QuillbarrowClient> client_, ContextCallback get_context_cb_,
                     PipelineCallback execute_pipeline_cb_, QWidget* parent)
    : QDialog(parent)
    , client(std::move(client_))
    , get_context_cb(std::move(get_context_cb_))
    , execute_pipeline_cb(std::move(execute_pipeline_cb_))
    , session_id(new_session_id())
{
    setWindowTitle(QStringLiteral("QAI Assistant"));
    resize(400, 600);
    setup_ui();
}

QAIDialog::~QAIDialog()
{
    // The list is emptied before the waiting begins, and the loop walks the old contents. Entries
    // whose worker has already been deleted read as null and are passed over.
    for (const QPointer<QAIWorker>& running : std::exchange(m_running, {})) {
        if (running)
            running->stop_and_wait();
    }
}

QString QAIDialog::new_session_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void QAIDialog::setup_ui()
{
    auto* layout = new QVBoxLayout(this);

    chat_display = new QTextEdit(this);
    chat_display->setReadOnly(true);
    chat_display->setStyleSheet(QStringLiteral("border: 1px solid #555; background-color: #252525;"));
    layout->addWidget(chat_display);

    chk_include_text = new QCheckBox(QStringLiteral("Include Text Content"), this);
    chk_include_text->setToolTip(QStringLiteral("Send the text content of the current note to QAI for context."));
    chk_include_text->setChecked(true);
    chk_include_text->setStyleSheet(QStringLiteral("color: #bbb; margin: 5px 0;"));
    layout->addWidget(chk_include_text);

    auto* row = new QHBoxLayout();
    btn_clear = new QPushButton(QStringLiteral("\U0001F5D1\uFE0F"), this);
    btn_clear->setFixedSize(32, 32);
    btn_clear->setToolTip(QStringLiteral("Clear Chat History"));
    btn_clear->setStyleSheet(QStringLiteral("background-color: #333; border: 1px solid #555; border-radius: 4px;"));
    connect(btn_clear, &QPushButton::clicked, this, &QAIDialog::request_clear);

    input_field = new QLineEdit(this);
    input_field->setPlaceholderText(QStringLiteral("Type your request..."));
    input_field->setStyleSheet(QStringLiteral("border: 1px solid #555; padding: 5px; background-color: #252525;"));
    connect(input_field, &QLineEdit::returnPressed, this, &QAIDialog::send_message);

    send_btn = new QPushButton(QStringLiteral("Send"), this);
    send_btn->setCursor(Qt::PointingHandCursor);
    connect(send_btn, &QPushButton::clicked, this, &QAIDialog::send_message);

    row->addWidget(btn_clear);
    row->addWidget(input_field);
    row->addWidget(send_btn);
    layout->addLayout(row);

    // Needs chat_display, so the greeting comes after the widgets are made.
    append_message(QStringLiteral("QAI"), GREETING);
}

void QAIDialog::append_message(const QString& sender, const QString& text)
{
    chat_display->append(QStringLiteral("<div style='margin-bottom: 5px;'><b style='color:") + sender_colour(sender)
                         + QStringLiteral(";'>") + sender + QStringLiteral(":</b> ") + escape_html(text)
                         + QStringLiteral("</div>"));
    // Read after the append, so that the maximum already counts the new message.
    QScrollBar* bar = chat_display->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void QAIDialog::send_message()
{
    const QString text = input_field->text().trimmed();
    if (text.isEmpty())
        return;
    append_message(QStringLiteral("You"), text);
    input_field->clear();
    // Must come before start_request: a failure there unlocks the input through handle_error
    // before returning, and locking afterwards would leave it disabled with no request to release
    // it.
    lock_ui();
    start_request(text, false);
}

void QAIDialog::lock_ui()
{
    input_field->setEnabled(false);
    send_btn->setEnabled(false);
    btn_clear->setEnabled(false);
}

void QAIDialog::start_request(const QString& text, bool retry)
{
    try {
        if (!get_context_cb)
            throw std::runtime_error("no context source");
        QJsonObject state = get_context_cb(chk_include_text->isChecked());
        // Inserted after the callback has answered, so it replaces a session_id the context may
        // already hold.
        state.insert(QStringLiteral("session_id"), session_id);
        // This text serves the size in the log; the worker is given the object itself.
        const QString state_json = compact_json::write(state);
        dlog::info(QStringLiteral("Sending QAI request: ") + text);
        dlog::info(QStringLiteral("Context payload size: ") + QString::number(state_json.size())
                   + QStringLiteral(" chars."));

        auto* next = new QAIWorker(client, text, state);
        next->delete_when_finished();
        // The answer carries neither the request's text nor its retry state, so both travel in the
        // lambda for a possible second attempt. The signals are connected before start so that no
        // early result is missed.
        connect(next, &QAIWorker::finished, this,
                [this, text, retry](const QJsonObject& response) { handle_response(response, text, retry); });
        connect(next, &QAIWorker::error, this, &QAIDialog::handle_error);
        // Drops the entries of workers already deleted, which keeps the list from growing with
        // each request.
        m_running.removeAll(nullptr);
        m_running.append(next);
        worker = next;
        next->start();
    } catch (const std::exception& error) {
        handle_error(TextError::message_of(error));
    }
}

void QAIDialog::handle_response(const QJsonObject& response, const QString& text, bool retry)
{
    try {
        // A missing response_text is accepted and shown as "Done."; one that is present but not a
        // string, JSON null included, is an error.
        const QJsonValue reply_text = response.value(QStringLiteral("response_text"));
        if (!reply_text.isUndefined() && !reply_text.isString())
            throw std::runtime_error("the answer's response_text is not text");
        const QString response_text = reply_text.isString() ? reply_text.toString() : QStringLiteral("Done.");

        const QString lower = response_text.toLower();
        bool token_error = false;
        for (const QString& phrase : TOKEN_ERROR_PHRASES)
            token_error = token_error || lower.contains(phrase);
        if (token_error) {
            if (!retry) {
                append_message(QStringLiteral("System"),
                               QStringLiteral("Context limit reached. Automatically rotating session and retrying..."));
                // Renewed before start_request, which puts the current session_id into the new
                // context. Passing true makes a second context error end in the message below
                // instead of another round.
                session_id = new_session_id();
                start_request(text, true);
            } else {
                append_message(QStringLiteral("System"),
                               QStringLiteral("Error: The server rejected the request again. The Quillbarrow "
                                              "Orchestrator is likely out of API quota, or its internal prompt is too "
                                              "large."));
                unlock_ui();
            }
            // Skips the unlock at the end: a started retry keeps the input locked until its own
            // answer, and the other branch has unlocked it already.
            return;
        }

        append_message(QStringLiteral("QAI"), response_text);
        dlog::info(QStringLiteral("QAI Response: ") + response_text);
        // The answer is on display before its pipeline runs, so a callback that throws adds an
        // error line below it.
        if (response.contains(QStringLiteral("pipeline")) && execute_pipeline_cb)
            execute_pipeline_cb(response.value(QStringLiteral("pipeline")));
    } catch (const std::exception& error) {
        append_message(QStringLiteral("System"),
                       QStringLiteral("Error processing response: ") + TextError::message_of(error));
    }
    // Reached after a caught error too, so a bad answer does not leave the input locked.
    unlock_ui();
}

// Serves both the worker's error signal and exceptions caught in start_request.
void QAIDialog::handle_error(const QString& error_msg)
{
    append_message(QStringLiteral("System"), QStringLiteral("Error: ") + error_msg);
    unlock_ui();
}

void QAIDialog::unlock_ui()
{
    input_field->setEnabled(true);
    send_btn->setEnabled(true);
    btn_clear->setEnabled(true);
    // Comes after the enabling, because a disabled field cannot take the focus.
    input_field->setFocus();
}

void QAIDialog::request_clear()
{
    // The new id makes the next request start a fresh conversation, matching the emptied display.
    session_id = new_session_id();
    chat_display->clear();
    append_message(QStringLiteral("QAI"), GREETING);
}
