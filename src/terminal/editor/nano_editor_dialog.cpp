/*
 * Puts a file's text into a code editor window and hands it back through a save step that can
 * refuse to close. The constructor settles the path, font and window size before setup_ui() builds
 * the widgets from them. Saving, by button or key, goes through accept(), which runs the save
 * handler and stops there when it returns false. A successful save and a cancel both end in
 * done(), where the window geometry is stored.
 */
#include "terminal/editor/nano_editor_dialog.h"

#include "common/paths.h"
#include "terminal/editor/code_editor.h"
#include "terminal/editor/json_highlighter.h"
#include "terminal/editor/python_highlighter.h"
#include "terminal/editor/shell_highlighter.h"
#include "terminal/widget/terminal_settings.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QString DIALOG_STYLE = QStringLiteral(
    "QDialog { background-color: #121212; color: #cccccc; }"
    " QPushButton { background-color: #323232; border: 1px solid #555; border-radius: 4px;"
    " padding: 6px 12px; color: #ffffff; }"
    " QPushButton:hover { background-color: #424242; border: 1px solid #007AFF; }");

// Set on the button itself, this wins over the dialog's rules where both name a property; padding,
// corner radius and text colour still come from DIALOG_STYLE.
const QString SAVE_BUTTON_STYLE = QStringLiteral(
    "QPushButton { background-color: #007AFF; border: 1px solid #007AFF; }"
    " QPushButton:hover { background-color: #0056b3; }");

constexpr int DEFAULT_WIDTH = 600;
constexpr int DEFAULT_HEIGHT = 400;

} // namespace

NanoEditorDialog::NanoEditorDialog(const QString& filepath_, const QString& content, const QString& font_family_,
                                   int font_size_, QWidget* parent)
    : QDialog(parent)
    , filepath(filepath_)
{
    setWindowTitle(QStringLiteral("nano - ") + paths::basename(filepath));

    // The terminal's font setting may hold quoted family names; the style
    // sheet takes the names bare.
    font_family = font_family_;
    font_family.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    font_size = font_size_;

    settings = terminal_settings::open(this);
    const QByteArray geometry = settings->value(QLatin1String(terminal_settings::NANO_GEOMETRY)).toByteArray();
    // The default size serves both when nothing is stored yet and when the stored bytes are not a
    // geometry Qt can restore.
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);

    setStyleSheet(DIALOG_STYLE);
    setup_ui(content);
}

void NanoEditorDialog::setup_ui(const QString& content)
{
    auto* layout = new QVBoxLayout(this);

    text_edit = new CodeEditor;
    // The text goes in before a highlighter is attached, so filling the document is not handled as
    // an edit to colour.
    text_edit->set_text(content);
    text_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #121212; color: #cccccc;"
                                            " border: none; font-family: %1; font-size: %2px; }")
                                 .arg(font_family)
                                 .arg(font_size));
    // The style sheet's font takes effect at polish; the gutter is sized for
    // it at once.
    text_edit->ensurePolished();
    text_edit->updateLineNumberAreaWidth(0);
    layout->addWidget(text_edit);

    // The suffix match is case-sensitive: "a.py" is coloured, while "a.PY" gets no highlighter and
    // keeps the editor's own auto_indent setting. The document becomes the highlighter's parent
    // and deletes it.
    if (filepath.endsWith(QLatin1String(".py")))
        highlighter = new PythonHighlighter(text_edit->document());
    else if (filepath.endsWith(QLatin1String(".json")))
        highlighter = new JsonHighlighter(text_edit->document());
    else if (filepath.endsWith(QLatin1String(".sh")) || filepath.endsWith(QLatin1String(".bash"))
             || filepath.endsWith(QLatin1String(".zsh")))
        highlighter = new ShellHighlighter(text_edit->document());
    if (highlighter)
        text_edit->auto_indent = true;

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The doubled ampersand shows as one; a single one would mark a mnemonic key.
    btn_save = new QPushButton(QStringLiteral("Save && Close"));
    btn_save->setStyleSheet(SAVE_BUTTON_STYLE);
    // accept() is virtual, so this pointer to the base method still reaches the override below and
    // its save handler.
    connect(btn_save, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btn_save);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    shortcut_save = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
    connect(shortcut_save, &QShortcut::activated, this, &QDialog::accept);
    shortcut_quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(shortcut_quit, &QShortcut::activated, this, &QDialog::reject);
}

QString NanoEditorDialog::get_content() const
{
    // What the editor shows as a line break is a line end: the line
    // separators Shift+Return types as well as the breaks between lines.
    QString text = text_edit->text();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

void NanoEditorDialog::set_save_handler(SaveHandler handler)
{
    m_save_handler = std::move(handler);
}

void NanoEditorDialog::accept()
{
    // A second Save while the first one still asks or reports is ignored.
    if (m_saving)
        return;
    if (m_save_handler) {
        // Cleared again on leaving this block, also when the handler returns false, so a failed
        // save can be retried.
        const QScopedValueRollback saving(m_saving, true);
        if (!m_save_handler(*this))
            return;
    }
    QDialog::accept();
}

void NanoEditorDialog::done(int result)
{
    // Read while the window is still open, since QDialog::done() hides it.
    settings->setValue(QLatin1String(terminal_settings::NANO_GEOMETRY), saveGeometry());
    QDialog::done(result);
}
