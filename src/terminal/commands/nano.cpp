#include "terminal/commands/nano.h"

#include "common/atomic_write.h"
#include "common/name_text.h"
#include "common/named_file.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/text_support.h"
#include "terminal/editor/edited_file.h"
#include "terminal/editor/nano_editor_dialog.h"
#include "terminal/terminal_prompter.h"
#include "terminal/themes.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

using namespace nano_command;

namespace {

QString help_text()
{
    return QStringLiteral("Usage: ") + COMMAND_NAME + QStringLiteral(" [FILE]\n") + DESCRIPTION
        + QStringLiteral("\n\nOptions:\n"
                         "  --version    output version information and exit\n"
                         "  --help       display this help and exit");
}

// The first word that is no option; an empty text when there is none.
QString file_operand(const QStringList& args)
{
    for (const QString& word : args) {
        if (!word.startsWith(QLatin1Char('-')))
            return word;
    }
    return QString();
}

// Asks, over the editor, whether text that cannot stand for the file's own
// bytes may replace them.
bool confirm_replacing_bytes(NanoEditorDialog& dialog, const QString& filename)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save"),
                    filename
                        + QStringLiteral(" holds bytes that are not UTF-8 text, or characters the editor shows as "
                                         "line breaks. Saving writes the text as the editor shows it, and those "
                                         "bytes are lost. Save anyway?"),
                    QMessageBox::Save | QMessageBox::Cancel, &dialog);
    box.setDefaultButton(QMessageBox::Cancel);
    terminal_prompter().exec_dialog(box);
    return box.clickedButton() == box.button(QMessageBox::Save);
}

// Asks, over the editor, whether its text may replace what another program
// wrote to the file since it was opened.
bool confirm_overwriting_change(NanoEditorDialog& dialog, const QString& filename)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save"),
                    filename
                        + QStringLiteral(" was changed by another program since it was opened. Saving writes the "
                                         "text as the editor shows it, and that change is lost. Save anyway?"),
                    QMessageBox::Save | QMessageBox::Cancel, &dialog);
    box.setDefaultButton(QMessageBox::Cancel);
    terminal_prompter().exec_dialog(box);
    return box.clickedButton() == box.button(QMessageBox::Save);
}

void report_write_failure(NanoEditorDialog& dialog, const QString& filename, const QString& reason)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"),
                    QStringLiteral("Failed to save ") + filename + QStringLiteral(": ") + reason,
                    QMessageBox::Ok, &dialog);
    terminal_prompter().exec_dialog(box);
}

} // namespace

NanoCommand::NanoCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void NanoCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, name, VERSION, help_text()))
        return;

    const QString filename = file_operand(args);
    if (filename.isEmpty()) {
        session.print_line(QStringLiteral("nano: missing filename"));
        return;
    }

    const QString filepath = command_support::operand_path(session, filename);
    const text_support::PathKind kind = text_support::path_kind(filepath);
    if (kind == text_support::PathKind::Folder) {
        session.print_line(QStringLiteral("nano: ") + filename + QStringLiteral(": Is a directory"));
        return;
    }
    // A pipe or a device would keep the editor waiting for an end that may
    // never come, and saving would put a file in its place.
    if (kind == text_support::PathKind::Special) {
        session.print_line(QStringLiteral("nano: ") + filename + QStringLiteral(": ")
                           + text_support::NOT_A_REGULAR_FILE);
        return;
    }
    // "notes/" names a folder: where none stands, there is no file to edit
    // or to make, and the editor does not open.
    if (kind == text_support::PathKind::Missing) {
        try {
            fsops::require_folder_if_named(filepath);
        } catch (const fsops::Error& error) {
            session.print_line(QStringLiteral("nano: ") + filename + QStringLiteral(": ") + error.message());
            return;
        }
    }
    // Read by the bytes of its name; the save below writes the same file.
    QFile file;
    if (kind != text_support::PathKind::Missing) {
        if (const std::optional<QString> reason = fsops::open_named(file, filepath, QIODevice::ReadOnly)) {
            session.print_line(QStringLiteral("nano: error reading ") + filename + QStringLiteral(": ") + *reason);
            return;
        }
    }
    // The save writes the file read now, or the file made where none was; a
    // name no file can have is refused before the editor opens.
    std::optional<FileRewrite> rewrite;
    try {
        rewrite.emplace(filepath, file.isOpen() ? file.handle() : -1, FileRewrite::Sync::OnDisk,
                        FileRewrite::Writer::Editor);
    } catch (const fsops::NameHoldsNul&) {
        session.print_line(QStringLiteral("nano: ") + filename + QStringLiteral(": ") + fsops::NameHoldsNul::reason());
        return;
    }
    const QByteArray read_bytes = file.isOpen() ? file.readAll() : QByteArray();
    if (file.error() != QFileDevice::NoError) {
        session.print_line(QStringLiteral("nano: error reading ") + filename + QStringLiteral(": ")
                           + text_support::file_error_text(file));
        return;
    }
    file.close();
    const edited_file::FileText original = edited_file::from_bytes(read_bytes);

    const SessionTheme& theme = session.current_theme();
    const QString font_family = theme.font_family.isEmpty() ? QStringLiteral("Consolas") : theme.font_family;

    NanoEditorDialog dialog(filepath, original.content, font_family, theme.font_size, session.dialog_parent());
    // What the editor holds can differ from the file's text: bytes that are
    // not UTF-8, and the few characters the editor takes for line breaks.
    const QString loaded = dialog.get_content();
    const bool faithful = !original.lossy && loaded == original.content;

    // The file is written while the window is still open, so a failed write
    // leaves the text in the editor instead of losing it.
    dialog.set_save_handler([&](NanoEditorDialog& editor) {
        // Even the text as it was read would undo the other program's change.
        if (rewrite->changed_since_read() && !confirm_overwriting_change(editor, filename))
            return false;
        const QString content = editor.get_content();
        QByteArray bytes;
        if (content == loaded) {
            bytes = original.bytes;
        } else {
            if (!faithful && !confirm_replacing_bytes(editor, filename))
                return false;
            bytes = edited_file::to_bytes(content, original);
        }
        std::optional<QString> fault = rewrite->prepare();
        if (!fault)
            fault = rewrite->write(bytes);
        if (fault) {
            session.print_line(QStringLiteral("nano: error writing ") + filename + QStringLiteral(": ") + *fault);
            report_write_failure(editor, filename, *fault);
            return false;
        }
        return true;
    });

    if (terminal_prompter().exec_dialog(dialog) == QDialog::Accepted)
        session.print_line(QStringLiteral("Saved ") + filename);
}
