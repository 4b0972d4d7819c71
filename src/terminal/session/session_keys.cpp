#include "terminal/session/terminal_session.h"

#include <QKeyEvent>
#include <QLineEdit>

bool TerminalSession::eventFilter(QObject* obj, QEvent* event)
{
    if (obj != input_line || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(obj, event);

    const auto* key_event = static_cast<QKeyEvent*>(event);
    const int key = key_event->key();
    if (key_event->modifiers() & Qt::ControlModifier) {
        if (key == Qt::Key_C) {
            handle_ctrl_c();
            return true;
        }
        if (key == Qt::Key_Z) {
            handle_ctrl_z();
            return true;
        }
        if (key == Qt::Key_D) {
            handle_ctrl_d();
            return true;
        }
    }

    if (key == Qt::Key_Tab) {
        handle_tab_completion();
        return true;
    }

    // Any other key ends a completion cycle.
    completion_state.reset();

    if (key == Qt::Key_Up) {
        navigate_history(-1);
        return true;
    }
    if (key == Qt::Key_Down) {
        navigate_history(1);
        return true;
    }
    return QWidget::eventFilter(obj, event);
}

void TerminalSession::handle_ctrl_c()
{
    if (program_running()) {
        print_output(QStringLiteral("^C\n"));
        end_running_program();
        return;
    }
    input_line->clear();
    print_output(QStringLiteral("^C\n"));
    print_output(get_ansi_prompt());
}

void TerminalSession::handle_ctrl_z()
{
    if (program_running())
        print_output(QStringLiteral("^Z\n"));
}

void TerminalSession::handle_ctrl_d()
{
    if (program_running()) {
        m_running_process->closeWriteChannel();
        return;
    }
    if (input_line->text().isEmpty()) {
        print_output(QStringLiteral("exit\n"));
        Q_EMIT close_requested();
    }
}
