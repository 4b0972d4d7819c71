/*
 * Drives a TerminalSession from a test. run_lines and type_line clear the output, feed the session
 * and read the result back through screen_text; the registered commands give those lines
 * predictable output, and drop_urls sends drag events straight to the output widget.
 */
#include "session_helpers.h"

#include "terminal/command_session.h"
#include "terminal/session/terminal_session.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>

ScriptedCommand::ScriptedCommand(const QString& name, Body body, const QString& description)
    : Command(name, description)
    , m_body(std::move(body))
{
}

void ScriptedCommand::execute(CommandSession& session, const QStringList& args)
{
    m_body(session, args);
}

void add_test_commands(TerminalSession& session)
{
    CommandRegistry& registry = session.registry();
    registry.register_command(std::make_shared<ScriptedCommand>(
        QStringLiteral("say"),
        [](CommandSession& s, const QStringList& args) { s.print_output(args.join(QLatin1Char(' '))); }));
    registry.register_command(std::make_shared<ScriptedCommand>(
        QStringLiteral("sayline"), [](CommandSession& s, const QStringList& args) {
            // Without words this prints nothing, not an empty line.
            for (const QString& word : args)
                s.print_line(word);
        }));
    registry.register_command(std::make_shared<ScriptedCommand>(
        QStringLiteral("show"), [](CommandSession& s, const QStringList&) {
            const std::optional<QString> input = s.stdin_data();
            s.print_output(input ? *input : QStringLiteral("<none>"));
        }));
}

QString screen_text(TerminalSession& session)
{
    QString text = session.screen_text();
    // Must match the session's banner to the letter, version included; otherwise nothing is cut.
    // What follows it, a line break too, stays in the result.
    const QString banner = QStringLiteral("Quillbarrow Shell v0.23.2\nType 'help' for available commands.");
    if (text.startsWith(banner))
        text = text.mid(banner.size());
    return text;
}

QString run_lines(TerminalSession& session, const QStringList& lines)
{
    session.clear_output();
    for (const QString& line : lines)
        session.execute_command_line(line, false);
    return screen_text(session);
}

QString type_line(TerminalSession& session, const QString& line)
{
    session.clear_output();
    session.input_line->setText(line);
    // Reads the text back from the widget, so a change made by setText, such as cutting at the
    // maximum length, reaches the session too.
    session.submit_line(session.input_line->text(), false);
    return screen_text(session);
}

void drop_urls(TerminalSession& session, const QList<QUrl>& urls)
{
    // In a scroll area such as QTextEdit, the viewport is the widget that receives drag and drop.
    QWidget* target = session.output_area->viewport();
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns only after the event is handled, so `data` can live on the stack for both
    // events.
    QApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}
