/*
 * Builds the session's widgets, colours them and hands out the text on the screen. Printed output
 * may wait for a short timer before it reaches the output area, so code that depends on what is
 * shown calls flush_output first. setup_ui has to run before anything else here, since apply_theme
 * and screen_text use the widgets it makes; it in turn needs the folder and the theme to be set.
 */
#include "terminal/session/terminal_session.h"

#include "common/app_identity.h"
#include "terminal/session/screen_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QTextOption>
#include <QVBoxLayout>

void TerminalSession::setup_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Both members point to the same widget: m_screen gives access to the rows of ScreenArea,
    // output_area is used as a plain text edit.
    m_screen = new ScreenArea(this);
    output_area = m_screen;
    output_area->setReadOnly(true);
    // A drag over the text is then offered to the session itself, whose dropEvent puts the file
    // names into the input line.
    output_area->setAcceptDrops(false);
    output_area->setLineWrapMode(QTextEdit::WidgetWidth);
    // Breaks between words where possible and inside a word otherwise, so that a long path still
    // fits the width.
    output_area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The area is read-only: an undo history would only keep every line
    // ever printed in memory.
    output_area->setUndoRedoEnabled(false);

    // A screen refresh's time at most between printing and showing.
    m_flush_timer = new QTimer(this);
    // A start gives one flush, after which the timer rests until it is started again.
    m_flush_timer->setSingleShot(true);
    m_flush_timer->setInterval(15);
    connect(m_flush_timer, &QTimer::timeout, this, &TerminalSession::flush_output);
    // Makes the text edit emit a signal instead of opening its own menu, so that show_context_menu
    // can add the session's entries.
    output_area->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(output_area, &QTextEdit::customContextMenuRequested, this, &TerminalSession::show_context_menu);

    input_container = new QWidget(this);
    input_layout = new QHBoxLayout(input_container);
    input_layout->setContentsMargins(5, 5, 5, 5);
    input_layout->setSpacing(5);

    prompt_label = new QLabel(get_prompt_text(), input_container);

    input_line = new QLineEdit(input_container);
    connect(input_line, &QLineEdit::returnPressed, this, &TerminalSession::process_command);
    // The filter gets Tab and the arrow keys ahead of the line edit and of Qt's focus handling.
    input_line->installEventFilter(this);
    input_line->setPlaceholderText(QString());

    input_layout->addWidget(prompt_label);
    input_layout->addWidget(input_line);
    layout->addWidget(output_area);
    layout->addWidget(input_container);

    // Comes after all widgets exist, because it sets a style sheet on the output area, the
    // container, the label and the input line.
    apply_theme();

    print_output(QStringLiteral("Quillbarrow Shell v") + QString::fromLatin1(terminal::APP_VERSION));
    // The line break leads the text, so the greeting ends without an empty line;
    // run_with_selection starts its prompt with a line break in the same way.
    print_output(QStringLiteral("\nType 'help' for available commands."));
}

QString TerminalSession::screen_text()
{
    // Without this, output still waiting for the timer would be missing from the text.
    flush_output();
    return m_screen->rows().text();
}

void TerminalSession::apply_theme()
{
    // Puts waiting output in first, so that the scroll position below is judged with it included.
    flush_output();
    const SessionTheme& theme = m_current_theme;
    const QString size = QString::number(theme.font_size) + QStringLiteral("px");
    // This is the session's own palette(), a list of colour strings, which hides the QWidget
    // method of that name.
    const QStringList colours = palette();
    // The prompt takes the theme's green; palettes are checked to hold all
    // sixteen colours, the default green stands in should one fall short.
    const QString green = colours.size() > 2 ? colours.at(2) : QStringLiteral("#0dbc79");
    // A larger font makes the text taller; a view that showed the newest
    // output keeps showing it.
    QScrollBar* bar = output_area->verticalScrollBar();
    // Read before the style sheets change the text's height. At 400 of 400 the view is at the
    // bottom; if the maximum grows to 480, it is moved to 480. Output too short to scroll has 0 of
    // 0 and counts as the bottom too.
    const bool at_bottom = bar->value() == bar->maximum();

    // One arg call fills all places in a single pass, so a font name that holds "%4" stays as it
    // is. Chained calls would replace inside values already put in.
    output_area->setStyleSheet(QStringLiteral("QTextEdit {\n"
                                              "    background-color: %1;\n"
                                              "    color: %2;\n"
                                              "    font-family: %3;\n"
                                              "    border: none;\n"
                                              "    font-size: %4;\n"
                                              "    padding: 5px;\n"
                                              "}")
                                   .arg(theme.bg, theme.fg, theme.font_family, size));
    // Without a selector these rules also reach the label and the input line inside the container,
    // which is why both set "border: none" for themselves.
    input_container->setStyleSheet(QStringLiteral("background-color: %1;\n"
                                                  "border-top: 1px solid #333;")
                                       .arg(theme.bg));
    prompt_label->setStyleSheet(QStringLiteral("QLabel {\n"
                                               "    color: %1;\n"
                                               "    font-family: %2;\n"
                                               "    font-size: %3;\n"
                                               "    font-weight: bold;\n"
                                               "    border: none;\n"
                                               "}")
                                    .arg(green, theme.font_family, size));
    input_line->setStyleSheet(QStringLiteral("QLineEdit {\n"
                                             "    background-color: %1;\n"
                                             "    color: %2;\n"
                                             "    font-family: %3;\n"
                                             "    border: none;\n"
                                             "    padding: 0px;\n"
                                             "    font-size: %4;\n"
                                             "}")
                                  .arg(theme.bg, theme.fg, theme.font_family, size));
    // A view the user has scrolled up is left where it is. The delayed call below is tied to the
    // session, so it is dropped, and the bar not touched, if the session is gone by then.
    if (at_bottom) {
        bar->setValue(bar->maximum());
        // The taller input line takes its height from the output area only
        // once the layout has run.
        QTimer::singleShot(0, this, [bar] { bar->setValue(bar->maximum()); });
    }
}
