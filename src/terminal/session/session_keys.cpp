/*
 * Looks at key presses in the input line before the line edit does, and turns some into control
 * actions, completion or history steps. Returning true consumes the key; the rest go on to the
 * line edit. Two members carry state from key to key: completion_state, the running completion
 * cycle, and m_modifier_pressed, which says that the last key was a lone modifier.
 */
#include "terminal/session/terminal_session.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

namespace {

bool is_modifier_key(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr;
}

} // namespace

bool TerminalSession::eventFilter(QObject* obj, QEvent* event)
{
    if (obj != input_line || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(obj, event);

    const auto* key_event = static_cast<QKeyEvent*>(event);
    const int key = key_event->key();
    if (key_event->modifiers() & Qt::ControlModifier) {
        // Forgets the Ctrl press that began the combination, and these keys return before the
        // reset below. So Tab, Ctrl+Z, Tab goes on with the same cycle.
        if (key == Qt::Key_C || key == Qt::Key_Z || key == Qt::Key_D)
            m_modifier_pressed = false;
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

    // A lone modifier key ends a completion cycle like any other key, but
    // the Ctrl press that begins Ctrl+C, Ctrl+Z or Ctrl+D must not: whether
    // it counts is known only from the key that follows it.
    if (is_modifier_key(key)) {
        m_modifier_pressed = true;
        return QWidget::eventFilter(obj, event);
    }
    // Read and cleared in one step, so the flag affects just the key that follows the modifier.
    // Tab, Shift, Tab therefore starts a new completion.
    const bool after_modifier = std::exchange(m_modifier_pressed, false);

    // Consumed even when nothing is completed, or Qt would move the focus to another widget.
    if (key == Qt::Key_Tab) {
        if (after_modifier)
            completion_state.reset();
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
        // Printed before the program is ended, so that anything printed by the ending comes after
        // it.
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
        // The program reads end of file on its input and decides itself when to finish; it is not
        // killed here.
        m_running_process->closeWriteChannel();
        return;
    }
    // With text on the line the key does nothing, so a half-typed command is not lost with the
    // session.
    if (input_line->text().isEmpty()) {
        print_output(QStringLiteral("exit\n"));
        Q_EMIT close_requested();
    }
}
