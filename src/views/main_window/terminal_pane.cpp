/*
 * Adapts TerminalWidget to the TerminalPane interface, so that the window depends on the interface
 * alone. A pane holds one widget, fills itself with it and passes the interface's calls on. Folder
 * changes run both ways: set_current_directory() goes down to the widget, and the widget's
 * cwd_changed comes back as the pane's own signal.
 */
#include "views/main_window/terminal_pane.h"

#include "terminal/widget/terminal_widget.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The terminal's own widget, seen through what the window needs of it.
class TerminalWidgetPane final : public TerminalPane {
public:
    explicit TerminalWidgetPane(QWidget* parent)
        : TerminalPane(parent)
        , m_widget(new TerminalWidget(QString(), this))
    {
        auto* layout = new QVBoxLayout(this);
        // Without this the layout's default margins would leave a frame around the terminal.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_widget);
        connect(m_widget, &TerminalWidget::cwd_changed, this, &TerminalPane::cwd_changed);
    }

    void set_current_directory(const QString& path) override { m_widget->set_current_directory(path); }
    void set_max_lines(int lines) override { m_widget->set_max_lines(lines); }
    QString font_family() const override { return m_widget->font_family; }
    int font_size() const override { return m_widget->font_size; }
    void set_font_family(const QString& family) override { m_widget->set_font_family(family); }
    void set_font_size(int size) override { m_widget->set_font_size(size); }
    QLineEdit* input_line() const override { return m_widget->input_line(); }
    QWidget* about_button() const override { return m_widget->btn_about; }
    QWidget* prefs_button() const override { return m_widget->btn_prefs; }
    bool holds_key_sequence(const QKeySequence& keys) const override { return m_widget->holds_key_sequence(keys); }

private:
    // Owned through Qt's parent link: the pane deletes it as its child.
    TerminalWidget* m_widget;
};

class TerminalWidgetPaneFactory final : public TerminalPaneFactory {
public:
    TerminalPane* create(QWidget* parent) override { return new TerminalWidgetPane(parent); }
};

} // namespace

TerminalPaneFactory& TerminalPaneFactory::native()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static TerminalWidgetPaneFactory factory;
    return factory;
}
