#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class CodeEditor;
class QPushButton;
class QSettings;
class QShortcut;
class QSyntaxHighlighter;

// The nano command's editor window: a code editor over the file's text,
// coloured by the file's kind, with "Save && Close" and "Cancel". It keeps
// its window geometry in the terminal settings between runs.
class NanoEditorDialog : public QDialog {
    Q_OBJECT

public:
    NanoEditorDialog(const QString& filepath, const QString& content = QString(),
                     const QString& font_family = QStringLiteral("Consolas"), int font_size = 12,
                     QWidget* parent = nullptr);

    // The text as edited, each line break the editor shows (a line
    // separator included) as "\n", every other character exactly as it
    // stands in the editor.
    QString get_content() const;

    // What accepting does before the window closes: keep the text (write the
    // file) and say whether that worked. When it did not, the window stays
    // open with the text, so nothing typed is lost. Without a handler the
    // window closes at once.
    using SaveHandler = std::function<bool(NanoEditorDialog&)>;
    void set_save_handler(SaveHandler handler);

    void accept() override;
    // Every ending, saved or not, remembers the window geometry first.
    void done(int result) override;

    QString filepath;
    QString font_family;
    int font_size = 12;
    QSettings* settings = nullptr;
    CodeEditor* text_edit = nullptr;
    // Only for Python, JSON and shell files.
    QSyntaxHighlighter* highlighter = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;
    QShortcut* shortcut_save = nullptr;
    QShortcut* shortcut_quit = nullptr;

private:
    void setup_ui(const QString& content);

    SaveHandler m_save_handler;
    bool m_saving = false;
};
