/*
 * Sets up a session, keeps its folder and prompt, and takes it down again. A folder change stores
 * m_cwd and then emits cwd_changed, which refreshes the prompt label. Closing ends the programs
 * first and then deletes the session through the event loop. While BusyScope frames are on the
 * call stack, the deletion is put off until leave_busy brings m_busy_depth back to zero.
 */
#include "terminal/session/terminal_session.h"

#include "common/app_identity.h"
#include "common/file_ops.h"
#include "common/paths.h"
#include "platform/command_processor.h"
#include "platform/program_start.h"
#include "platform/service.h"
#include "platform/user_folders.h"
#include "terminal/builtin_commands.h"
#include "terminal/plugin_manager.h"

#include <QEventLoop>
#include <QLabel>

namespace {

QString default_folder()
{
    // The process's folder can be gone (deleted under the program); the
    // home folder stands in then.
    const QString current = fsops::current_dir();
    if (current.isEmpty() || !fsops::is_dir(current))
        return platform::home_dir();
    return current;
}

} // namespace

TerminalSession::TerminalSession(PluginManager* plugin_manager, const std::optional<QString>& start_path,
                                 QWidget* parent)
    : QWidget(parent)
{
    const QString fallback = default_folder();
    // A start path that is not given, is empty or no longer exists gives way to the fallback.
    m_cwd = start_path && !start_path->isEmpty() && fsops::exists(*start_path) ? *start_path : fallback;
    m_plugin_manager = plugin_manager;

    load_history();

    m_env = platform::ProgramStart::system_environment();
    m_env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    // Python holds back output that does not go to a terminal; with this set, it arrives as it is
    // printed.
    m_env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    m_env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // LC_ALL takes precedence over LANG and over the LC_ variables inherited from the system.
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));

    m_store_release = terminal::STORE_RELEASE;
    // One past the newest entry, so load_history must have run. With 3 entries the index is 3, and
    // the first Up shows entry 2, the newest.
    history_index = static_cast<int>(command_history.size());

    m_current_theme.bg = QStringLiteral("#121212");
    m_current_theme.fg = QStringLiteral("#cccccc");
    m_current_theme.font_family = terminal::default_font_family();
    m_current_theme.font_size = 12;
    // While ansi is unset, palette() looks up the default theme's colours; once stored here, they
    // are what it returns.
    m_current_theme.ansi = palette();

    // Needs m_cwd for the prompt and the theme fields for the style sheets, so both are set above.
    setup_ui();
    register_default_commands();
    setAcceptDrops(true);
    connect(this, &TerminalSession::cwd_changed, this, &TerminalSession::update_prompt_label);
}

TerminalSession::~TerminalSession()
{
    m_closing = true;
    end_programs();
    // A program a command started on its own (python) reports to this
    // session through its signals: it ends now and reports nothing more, so
    // destroying it with the widget's children never reaches a session
    // that is gone.
    const platform::CommandProcessor& processor = platform::service<platform::CommandProcessor>();
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Disconnected before the program is ended, or its finishing would still call into the
        // session during the wait.
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            processor.end_process_tree(*process);
            // The wait is limited to one second for each process, so one that does not end cannot
            // block closing for good.
            process->waitForFinished(1000);
        }
    }
}

void TerminalSession::register_default_commands()
{
    register_builtin_commands(m_registry);
    if (m_plugin_manager)
        m_plugin_manager->register_commands(m_registry);
}

QStringList TerminalSession::palette() const
{
    // The session's own colours come first, then a default theme supplied by the plugin manager,
    // then the built-in one.
    if (m_current_theme.ansi)
        return *m_current_theme.ansi;
    const QString name = QString::fromLatin1(terminal::DEFAULT_THEME_NAME);
    if (m_plugin_manager) {
        if (const ThemeRecord* theme = m_plugin_manager->get_theme(name))
            return theme->ansi;
    }
    // The built-in table must hold the default theme, since the result of find is used without a
    // check.
    return terminal::THEMES().find(name)->ansi;
}

void TerminalSession::change_directory(const QString& folder)
{
    // Set before the signal, because update_prompt_label ignores its argument and reads m_cwd.
    m_cwd = folder;
    Q_EMIT cwd_changed(folder);
}

void TerminalSession::set_current_directory(const QString& path)
{
    if (!fsops::exists(path))
        return;
    // Compared as absolute paths, so another spelling of the current folder emits no signal.
    // change_directory, in contrast, emits without comparing.
    if (paths::absolute(path) == paths::absolute(m_cwd))
        return;
    m_cwd = path;
    Q_EMIT cwd_changed(path);
}

void TerminalSession::request_new_tab(const QString& folder)
{
    Q_EMIT new_tab_requested(folder);
}

namespace {

QString displayed_folder(const QString& cwd)
{
    const QString home = platform::home_dir();
    if (!home.isEmpty() && cwd.startsWith(home))
        return QLatin1Char('~') + cwd.mid(home.size());
    return cwd;
}

} // namespace

QString TerminalSession::get_prompt_text() const
{
    return displayed_folder(m_cwd) + QStringLiteral(" $:");
}

QString TerminalSession::get_ansi_prompt() const
{
    // The escape codes turn on bold green and reset it after the prompt, so text printed next is
    // not coloured.
    return QStringLiteral("\x1b[1;32m") + displayed_folder(m_cwd) + QStringLiteral(" $:\x1b[0m");
}

void TerminalSession::update_prompt_label(const QString& path)
{
    Q_UNUSED(path);
    prompt_label->setText(get_prompt_text());
}

bool TerminalSession::program_running() const
{
    // A process that is still starting does not count as running.
    return m_running_process && m_running_process->state() == QProcess::Running;
}

void TerminalSession::close_session()
{
    m_closing = true;
    end_programs();
    // deleteLater lets the calling code finish before the session is destroyed. With a command
    // still on the stack, even that is too early: a nested event loop could carry the deletion out
    // under it.
    if (m_busy_depth == 0)
        deleteLater();
    else
        m_delete_when_idle = true;
}

void TerminalSession::end_programs()
{
    const platform::CommandProcessor& processor = platform::service<platform::CommandProcessor>();
    for (const ProgramWait& wait : m_waits) {
        if (wait.process)
            processor.end_process_tree(*wait.process);
        // Needed even when the process is gone, or the frame waiting in this loop would not
        // return. quit just asks the loop to end; the frame goes on once control is back there.
        wait.loop->quit();
    }
    // A program a command started on its own (and handed over) ends too.
    if (m_running_process)
        processor.end_process_tree(*m_running_process);
}

void TerminalSession::leave_busy()
{
    --m_busy_depth;
    // A finished command line shows all it printed at once.
    if (m_busy_depth == 0)
        flush_output();
    // Comes after the flush, so the last output is handled while the session is still whole. The
    // flag is cleared so that the deletion is requested once.
    if (m_busy_depth == 0 && m_delete_when_idle) {
        m_delete_when_idle = false;
        deleteLater();
    }
}
