// The output area's context menu, pasting into the input line, and files
// dropped on the session.

#include "terminal/session/terminal_session.h"

#include "common/file_ops.h"
#include "common/log.h"
#include "terminal/session/screen_area.h"
#include "terminal/session_rules.h"
#include "terminal/terminal_prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

namespace {

bool is_regular_file(const QString& path)
{
    const std::optional<struct stat> status = fsops::status(path);
    return status && S_ISREG(status->st_mode);
}

} // namespace

QMenu* TerminalSession::create_context_menu(const QPoint& pos)
{
    QMenu* menu = output_area->createStandardContextMenu(pos);
    menu->addSeparator();

    if (!QApplication::clipboard()->text().isEmpty()) {
        QAction* paste = menu->addAction(QStringLiteral("Paste"));
        connect(paste, &QAction::triggered, this, &TerminalSession::paste_to_input);
    }

    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear"));
    connect(clear, &QAction::triggered, this, [this] { execute_command_line(QStringLiteral("clear"), true); });

    menu->addSeparator();
    QAction* open_folder = menu->addAction(QStringLiteral("Open Folder"));
    const QString folder = m_cwd;
    connect(open_folder, &QAction::triggered, this,
            [folder] { QDesktopServices::openUrl(fsops::file_url(folder)); });

    // The rows of a long line join again into the name the user selected.
    const QString selection = m_screen->rows().text(output_area->textCursor()).trimmed();
    if (selection.isEmpty())
        return menu;
    // The selection is text as the screen shows it, where the prompt writes
    // the home folder as "~": a home reference in it is expanded, as the
    // command line expands an unquoted word, and the commands get the word
    // expanded.
    const QString word = session_rules::expand_home(selection);
    const QString resolved = resolve_path(word);
    if (!fsops::exists(resolved))
        return menu;

    menu->addSeparator();
    QAction* open = menu->addAction(QStringLiteral("Open '") + selection + QLatin1Char('\''));
    connect(open, &QAction::triggered, this, [resolved] { QDesktopServices::openUrl(fsops::file_url(resolved)); });
    // cd and nano get the selection as their one argument word, as shown;
    // nothing in it is read as command-line syntax.
    if (fsops::is_dir(resolved)) {
        QAction* cd = menu->addAction(QStringLiteral("cd to '") + selection + QLatin1Char('\''));
        connect(cd, &QAction::triggered, this, [this, word] { run_with_selection(QStringLiteral("cd"), word); });
    } else if (is_regular_file(resolved) && m_registry.get_command(QStringLiteral("nano"))) {
        QAction* nano = menu->addAction(QStringLiteral("Edit with nano"));
        connect(nano, &QAction::triggered, this,
                [this, word] { run_with_selection(QStringLiteral("nano"), word); });
    }
    return menu;
}

void TerminalSession::show_context_menu(const QPoint& pos)
{
    QMenu* menu = create_context_menu(pos);
    terminal_prompter().exec_menu(*menu, output_area->mapToGlobal(pos));
    menu->deleteLater();
}

void TerminalSession::run_with_selection(const QString& name, const QString& selection)
{
    if (m_closing || !m_registry.get_command(name))
        return;
    print_output(QLatin1Char('\n') + get_ansi_prompt() + QLatin1Char(' ') + name + QStringLiteral(" \"") + selection
                 + QLatin1Char('"'));
    print_output(QStringLiteral("\n"));
    run_command_words(name, QStringList{selection});
}

void TerminalSession::paste_to_input()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    input_line->insert(text);
    input_line->setFocus();
}

void TerminalSession::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TerminalSession::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    QStringList words;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // The URL's own bytes name the file: Qt's decoded form turns a
        // byte that is not UTF-8 into U+FFFD, another file's name.
        QString path;
        try {
            path = fsops::url_path(url);
        } catch (const fsops::NameHoldsNul&) {
            dlog::warning(QStringLiteral("Dropped path left out, its name holds a NUL character: ")
                          + QString::fromLatin1(url.toEncoded()));
            continue;
        }
        // A name is only ever text on the line: Enter must not run anything
        // hidden in it, whether a command or the shell reads the word.
        if (const std::optional<QString> word = session_rules::literal_input_word(path))
            words.append(*word);
        else
            dlog::warning(session_rules::left_out_warning(QStringLiteral("Dropped path"), path));
    }
    if (words.isEmpty())
        return;
    input_line->insert(words.join(QLatin1Char(' ')));
    input_line->setFocus();
}
