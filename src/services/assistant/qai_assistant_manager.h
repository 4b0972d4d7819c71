#pragma once

#include "services/assistant/qai_dialog.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QuillbarrowClient;
class QWidget;

// Owns the assistant: one orchestrator client, started at once, and one
// chat dialog, hidden until open_dialog. The client's connect and
// disconnect hooks become connectionChanged.
class QAIAssistantManager : public QObject {
    Q_OBJECT

public:
    // Without `client`, a client for `app_name` with the default host, port
    // and TLS; tests hand in one of their own, not yet started.
    QAIAssistantManager(const QString& app_name, QWidget* parent_widget, QAIDialog::ContextCallback get_context_cb,
                        QAIDialog::PipelineCallback execute_pipeline_cb,
                        std::shared_ptr<QuillbarrowClient> client = nullptr);
    ~QAIAssistantManager() override;

    const QString app_name;
    const std::shared_ptr<QuillbarrowClient> client;
    QPointer<QAIDialog> dialog;

    // False, showing nothing, while the client is not connected; otherwise
    // shows the dialog, raises and activates it.
    bool open_dialog();
    // Stops the client for good. The dialog and a request in progress stay.
    void stop();

Q_SIGNALS:
    void connectionChanged(bool connected);

private:
    // Run on the client's thread.
    void _on_connect();
    void _on_disconnect();
};
