// The main window's side of the assistant: opening its dialog, the context
// sent with a request, and carrying out the actions of an answer.

#include "views/main_window/dirscope_app.h"

#include "common/compact_json.h"
#include "common/file_ops.h"
#include "common/log.h"
#include "common/paths.h"
#include "platform/service.h"
#include "platform/trash.h"
#include "services/assistant/qai_assistant_manager.h"
#include "views/file_views/file_view_actions.h"
#include "views/file_views/trash_confirmation.h"
#include "views/operations/file_actions.h"
#include "views/operations/item_naming.h"
#include "views/operations/view_names.h"
#include "views/prompter/ui_prompter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace {

// The text becomes UTF-8, so a catcher has to decode what() as UTF-8 to get names outside ASCII
// back.
std::runtime_error pipeline_error(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// A command's "parameters": an empty map when absent, else it must be one.
QJsonObject parameters_of(const QJsonObject& command)
{
    const QJsonValue value = command.value(QStringLiteral("parameters"));
    // Only a missing key counts as absent. An explicit null is a value of its own and throws
    // below, unlike in text_of.
    if (value.isUndefined())
        return {};
    if (!value.isObject())
        throw pipeline_error(QStringLiteral("parameters is not a map"));
    return value.toObject();
}

// A text parameter; empty when absent or null.
QString text_of(const QJsonObject& map, const QString& key)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    // Nothing is converted: a "name" of 5 throws and ends the pipeline instead of becoming "5".
    if (!value.isString())
        throw pipeline_error(key + QStringLiteral(" is not text"));
    return value.toString();
}

// How a non-boolean "show" counts: empty, zero and null are false.
bool truth_of(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    // Text is judged by emptiness alone, so "0" and "false" both count as true.
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    default:
        return false;
    }
}

// The action word as the log shows it.
QString action_word(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isUndefined())
        return {};
    // An action that is not text, such as a number or null, is written out as JSON, so the log can
    // still show what was sent.
    return compact_json::write(value);
}

// A payload entry becomes a plain command: the payload's parameters at the
// top level, then "action" and "parameters". Every other entry stays.
QJsonValue normalised(const QJsonValue& entry)
{
    const QJsonValue payload = entry.toObject().value(QStringLiteral("payload"));
    // The lookup above works for any entry, since toObject gives an empty map for a value that is
    // not one. A payload without "intent" is not unwrapped either.
    if (!entry.isObject() || !payload.isObject() || !payload.toObject().contains(QStringLiteral("intent")))
        return entry;
    const QJsonObject wrapped = payload.toObject();
    const QJsonObject parameters = parameters_of(wrapped);
    // The parameters go in first because insert replaces an existing key: a parameter that is
    // itself called "action" cannot displace the intent. For example, a payload with intent
    // "navigate" and parameters {"path": "/tmp"} becomes {"path": "/tmp", "action": "navigate",
    // "parameters": {"path": "/tmp"}}.
    QJsonObject command = parameters;
    command.insert(QStringLiteral("action"), wrapped.value(QStringLiteral("intent")));
    command.insert(QStringLiteral("parameters"), parameters);
    return command;
}

} // namespace

void DirscopeApp::open_qai_dialog()
{
    // A window without an assistant does nothing here; the warning is kept for a manager whose
    // open_dialog returns false.
    if (!qai_manager || qai_manager->open_dialog())
        return;
    prompter().warning(this, QStringLiteral("Connection Error"),
                       QStringLiteral("QAI Assistant is not connected to the server.\n"
                                      "Please check your connection and try again."));
}

QJsonObject DirscopeApp::get_qai_context(bool include_text) const
{
    Q_UNUSED(include_text);
    const QString folder = address_bar->text();
    QJsonArray names;
    // A folder the shared model does not hold (a device folder, a text
    // that names nothing) has no entries to tell.
    const QModelIndex parent =
        folder.isEmpty() || !view_names::can_hold(folder) ? QModelIndex() : model->index(folder);
    // An invalid index stands for the model's root, so without this test an unknown folder would
    // list the root's entries.
    if (parent.isValid()) {
        for (int row = 0; row < model->rowCount(parent); ++row)
            names.append(model->fileName(model->index(row, 0, parent)));
    }
    QJsonObject context;
    context.insert(QStringLiteral("current_path"), folder);
    context.insert(QStringLiteral("files_in_view"), names);
    return context;
}

void DirscopeApp::execute_qai_pipeline(const QJsonValue& pipeline)
{
    if (!pipeline.isArray())
        throw pipeline_error(QStringLiteral("the pipeline is not a list"));
    QJsonArray commands;
    // All entries are unwrapped before the first one runs. A payload with unreadable parameters
    // therefore throws before anything has happened, while a plain command with the same fault
    // throws at its own turn, after the earlier ones were carried out.
    for (const QJsonValue& entry : pipeline.toArray())
        commands.append(normalised(entry));
    dlog::info(QStringLiteral("Executing pipeline with ") + QString::number(commands.size())
               + QStringLiteral(" commands"));

    // Every relative name is taken in the folder shown when the pipeline
    // began, also after a "navigate" earlier in it.
    const QString start_folder = address_bar->text();
    for (const QJsonValue& entry : commands) {
        if (!entry.isObject())
            throw pipeline_error(QStringLiteral("a pipeline entry is not a map"));
        run_qai_command(entry.toObject(), start_folder);
    }
}

// Two kinds of failure are kept apart. A command that cannot be read throws and ends the pipeline,
// while a file operation that fails is logged and the next command still runs. A missing or empty
// name makes the command a silent no-op.
void DirscopeApp::run_qai_command(const QJsonObject& command, const QString& start_folder)
{
    const QString action = action_word(command.value(QStringLiteral("action")));
    // Read before the action is looked at, so a bad parameters value throws even for actions that
    // take none, such as "go_back".
    const QJsonObject params = parameters_of(command);
    // The path of a name the actions work on; none, after saying why, for
    // one the views cannot hold (the shared model, the trash and the
    // clipboard would take another file in its place), and where the
    // address is no full path: nothing is taken against the program's
    // working folder.
    const auto resolved = [&start_folder, &action](const QString& name) -> std::optional<QString> {
        // Both calls report a refusal as fsops::Error, which is turned into an empty result here
        // so that callers just return without logging again.
        try {
            const QString path = item_naming::inside(start_folder, name);
            view_names::require_held(path);
            return path;
        } catch (const fsops::Error& error) {
            dlog::error(QStringLiteral("QAI ") + action + QStringLiteral(" failed: ") + error.text());
            return std::nullopt;
        }
    };
    // The file view of the current tab, for the clipboard actions.
    const auto file_view = [this]() {
        // The cast gives null both for the "+" page, where there is no view at all, and for a view
        // without the file actions.
        auto* view = dynamic_cast<FileViewActions*>(get_active_view());
        if (!view)
            throw pipeline_error(QStringLiteral("the current tab has no file view"));
        return view;
    };

    if (action == QLatin1String("feedback")) {
        // The default applies only when the key is missing; a null question yields an empty
        // message.
        const QString question = params.contains(QStringLiteral("question"))
            ? text_of(params, QStringLiteral("question"))
            : QStringLiteral("Clarification needed.");
        if (qai_manager && qai_manager->dialog)
            qai_manager->dialog->append_message(QStringLiteral("System"), question);
    } else if (action == QLatin1String("navigate")) {
        // A path at the top level wins over one in the parameters. It is passed on as written and
        // does not go through resolved.
        QString path = text_of(command, QStringLiteral("path"));
        if (path.isEmpty())
            path = text_of(params, QStringLiteral("path"));
        if (!path.isEmpty())
            navigate_to(path);
    } else if (action == QLatin1String("go_back")) {
        go_back();
    } else if (action == QLatin1String("go_forward")) {
        go_forward();
    } else if (action == QLatin1String("go_up")) {
        go_up();
    } else if (action == QLatin1String("go_home")) {
        go_home();
    } else if (action == QLatin1String("toggle_hidden_files")) {
        const QJsonValue show = params.value(QStringLiteral("show"));
        // Absent or null passes no forced state; any other value forces one, so a "show" of 0
        // forces false.
        if (show.isUndefined() || show.isNull())
            toggle_hidden_files();
        else
            toggle_hidden_files(truth_of(show));
    } else if (action == QLatin1String("add_quick_access")) {
        add_to_quick_access();
    } else if (action == QLatin1String("create_folder")) {
        const QString name = text_of(params, QStringLiteral("name"));
        if (name.isEmpty())
            return;
        const std::optional<QString> path = resolved(name);
        if (!path)
            return;
        try {
            fsops::make_dirs(*path);
        } catch (const fsops::Error& error) {
            dlog::error(QStringLiteral("QAI create_folder failed: ") + error.text());
        }
    } else if (action == QLatin1String("create_file")) {
        const QString name = text_of(params, QStringLiteral("name"));
        if (name.isEmpty())
            return;
        const std::optional<QString> path = resolved(name);
        // An existing item is left untouched, and nothing is logged for it.
        if (!path || fsops::exists(*path))
            return;
        try {
            file_actions::create_file(*path);
        } catch (const fsops::Error& error) {
            dlog::error(QStringLiteral("QAI create_file failed: ") + error.text());
        }
    } else if (action == QLatin1String("delete_item")) {
        const QString name = text_of(params, QStringLiteral("name"));
        if (name.isEmpty())
            return;
        const std::optional<QString> path = resolved(name);
        // The order matters: the user is asked only about a path that can be held and exists, and
        // the trash is reached only after a yes.
        if (!path || !QFileInfo::exists(*path) || !trash_confirmation::ask(this, {*path}))
            return;
        // The trash reports failure by its return value instead of throwing, and it is given the
        // platform's own separators, backslashes on Windows.
        if (!platform::service<platform::Trash>().move_to_trash(QDir::toNativeSeparators(*path)))
            dlog::error(QStringLiteral("QAI delete_item failed: the trash did not take ") + *path);
    } else if (action == QLatin1String("rename_item")) {
        const QString old_name = text_of(params, QStringLiteral("old_name"));
        const QString new_name = text_of(params, QStringLiteral("new_name"));
        if (old_name.isEmpty() || new_name.isEmpty())
            return;
        const std::optional<QString> old_path = resolved(old_name);
        // The new name is resolved only once the old one was, so at most one refusal is logged and
        // testing new_path alone covers both.
        const std::optional<QString> new_path = old_path ? resolved(new_name) : std::nullopt;
        if (!new_path)
            return;
        try {
            // With NeverReplace a rename onto a taken name must not overwrite the item there; the
            // error lands in the log.
            fsops::rename(*old_path, *new_path, fsops::ReplacePolicy::NeverReplace);
        } catch (const fsops::Error& error) {
            dlog::error(QStringLiteral("QAI rename_item failed: ") + error.text());
        }
    } else if (action == QLatin1String("copy_item")) {
        const QString name = text_of(params, QStringLiteral("name"));
        if (name.isEmpty())
            return;
        const std::optional<QString> path = resolved(name);
        // The view is asked for last, so a missing item is skipped even on a tab that has no file
        // view, where an existing one would throw.
        if (path && QFileInfo::exists(*path))
            file_view()->copy_to_clipboard(*path);
    } else if (action == QLatin1String("paste_item")) {
        // The target is the folder shown at the start: after "navigate" to another folder, a paste
        // still goes to the first one.
        file_view()->paste_files(start_folder);
    } else if (action == QLatin1String("open_item")) {
        const QString name = text_of(params, QStringLiteral("name"));
        if (name.isEmpty())
            return;
        const std::optional<QString> path = resolved(name);
        if (!path || !QFileInfo::exists(*path))
            return;
        // A folder opens in this window, a file in the desktop's application for it. Opening a
        // folder does not change start_folder for the commands that follow.
        if (QFileInfo(*path).isDir())
            navigate_to(*path);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(*path));
    } else {
        // An unknown action does not throw, so the rest of the pipeline still runs.
        dlog::warning(QStringLiteral("Unknown QAI action: ") + action);
    }
}
