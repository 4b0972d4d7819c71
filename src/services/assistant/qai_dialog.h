#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAIWorker;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QuillbarrowClient;

// The assistant's chat window. The user's request goes, with the file
// manager's context and the dialog's session id, to the orchestrator on a
// QAIWorker; the answer's text is shown and its pipeline handed to the
// pipeline callback on the GUI thread. One request at a time: the input is
// locked from sending until the answer is settled. An answer saying the
// server's context is used up renews the session id and retries once.
//
// Closing the window only hides it; the chat, the session id and a request
// in progress stay.
class QAIDialog : public QDialog {
    Q_OBJECT

public:
    // The file manager's context for a request; `include_text` is the
    // state of "Include Text Content". It may throw; the request then fails.
    using ContextCallback = std::function<QJsonObject(bool include_text)>;
    // Carries out an answer's pipeline. It may throw; the error is shown.
    using PipelineCallback = std::function<void(const QJsonValue& pipeline)>;

    QAIDialog(std::shared_ptr<QuillbarrowClient> client, ContextCallback get_context_cb,
              PipelineCallback execute_pipeline_cb, QWidget* parent = nullptr);
    // Gives up a request still running and waits for its worker.
    ~QAIDialog() override;

    static QString new_session_id();

    std::shared_ptr<QuillbarrowClient> client;
    ContextCallback get_context_cb;
    PipelineCallback execute_pipeline_cb;
    QString session_id;

    QTextEdit* chat_display = nullptr;
    QCheckBox* chk_include_text = nullptr;
    QPushButton* btn_clear = nullptr;
    QLineEdit* input_field = nullptr;
    QPushButton* send_btn = nullptr;
    // The worker of the latest request; null before the first and once it
    // has ended.
    QPointer<QAIWorker> worker;

    void setup_ui();

public Q_SLOTS:
    void append_message(const QString& sender, const QString& text);
    void send_message();
    void start_request(const QString& text, bool retry = false);
    void handle_response(const QJsonObject& response, const QString& text, bool retry);
    void handle_error(const QString& error_msg);
    void unlock_ui();
    void request_clear();

private:
    void lock_ui();

    // Every worker that may still run, the latest and any it replaced.
    QList<QPointer<QAIWorker>> m_running;
};
