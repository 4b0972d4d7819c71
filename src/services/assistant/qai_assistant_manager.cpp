#include "services/assistant/qai_assistant_manager.h"

#include "services/assistant/quillbarrow_client.h"

#include <QWidget>

#include <utility>

QAIAssistantManager::QAIAssistantManager(const QString& app_name_, QWidget* parent_widget,
                                         QAIDialog::ContextCallback get_context_cb,
                                         QAIDialog::PipelineCallback execute_pipeline_cb,
                                         std::shared_ptr<QuillbarrowClient> client_)
    : QObject(parent_widget)
    , app_name(app_name_)
    , client(client_ ? std::move(client_) : std::make_shared<QuillbarrowClient>(app_name_))
{
    // The hooks are in place before the client starts, so no report is lost.
    client->on_connect = [this] { _on_connect(); };
    client->on_disconnect = [this] { _on_disconnect(); };
    client->start();
    dialog = new QAIDialog(client, std::move(get_context_cb), std::move(execute_pipeline_cb), parent_widget);
}

QAIAssistantManager::~QAIAssistantManager()
{
    // The dialog waits for its request, which uses the client.
    delete dialog.data();
    // A worker left running may still hold the client; it must not call
    // back into this object any more.
    client->clear_hooks();
}

void QAIAssistantManager::_on_connect()
{
    Q_EMIT connectionChanged(true);
}

void QAIAssistantManager::_on_disconnect()
{
    Q_EMIT connectionChanged(false);
}

bool QAIAssistantManager::open_dialog()
{
    if (!client->connected() || !dialog)
        return false;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return true;
}

void QAIAssistantManager::stop()
{
    client->stop();
}
