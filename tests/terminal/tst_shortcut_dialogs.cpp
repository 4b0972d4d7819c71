/*
 * Drives a dialog that captures one key combination and a dialog that edits a table of shortcuts.
 * The capture tests show a real window, send it synthetic key events and read back its result code
 * and optional text. The editor test keeps one dialog through an edit, a cancelled edit and a
 * reset, so its steps depend on their order. There a hook on the fake prompter plays the user,
 * pressing a key in the dialog it is given and returning that dialog's result.
 */
#include "fake_terminal_prompter.h"
#include "terminal/widget/shortcut_dialogs.h"
#include "test_env.h"

#include <QKeyEvent>
#include <QTableWidget>

namespace {

// Flattens each row to "label|id|keys", with the id taken from the first cell's user data. Both
// cells must be set in every row, because item() returns null for an unset one.
QStringList rows(const ShortcutsEditorDialog& editor)
{
    QStringList list;
    for (int row = 0; row < editor.table->rowCount(); ++row)
        list.append(editor.table->item(row, 0)->text() + QLatin1Char('|')
                    + editor.table->item(row, 0)->data(Qt::UserRole).toString() + QLatin1Char('|')
                    + editor.table->item(row, 1)->text());
    return list;
}

} // namespace

class TestShortcutDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void captured_key_texts_data()
    {
        // Key and modifiers travel as int and are cast back in the test; QFETCH needs the exact
        // column types declared here.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter with Ctrl reads in lower case") << int(Qt::Key_T) << int(Qt::ControlModifier)
                                                             << "Ctrl+t";
        QTest::newRow("letter with Shift keeps its case")
            << int(Qt::Key_T) << int(Qt::ControlModifier | Qt::ShiftModifier) << "Ctrl+Shift+T";
        QTest::newRow("copy binding") << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << "Ctrl+Shift+C";
        QTest::newRow("bare letter") << int(Qt::Key_T) << int(Qt::NoModifier) << "t";
        QTest::newRow("function key") << int(Qt::Key_F5) << int(Qt::ControlModifier) << "Ctrl+F5";
        QTest::newRow("Tab with Ctrl") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "Ctrl+Tab";
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << "Return";
        QTest::newRow("digit") << int(Qt::Key_5) << int(Qt::AltModifier) << "Alt+5";
    }

    void captured_key_texts()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        KeyCaptureDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // result() is a plain int, hence the cast: QCOMPARE wants the same type on both sides.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.key_sequence, std::optional<QString>(text));
        // A captured lower-case letter binds the same keys as its upper case.
        QCOMPARE(QKeySequence::fromString(text, QKeySequence::PortableText),
                 QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key))));
    }

    void modifiers_alone_wait_and_escape_cancels()
    {
        KeyCaptureDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Press Key"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Ctrl pressed and released by itself must leave the dialog open, since a modifier is only
        // the start of a combination.
        QTest::keyPress(&dialog, Qt::Key_Control);
        QTest::keyRelease(&dialog, Qt::Key_Control);
        QVERIFY(dialog.isVisible());
        // Escape cancels even with Ctrl held, so Ctrl+Escape can't be captured as a shortcut.
        QTest::keyClick(&dialog, Qt::Key_Escape, Qt::ControlModifier);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.key_sequence, std::nullopt);
    }

    void editor_lists_and_edits_a_copy()
    {
        ShortcutMap current = terminal_shortcuts::defaults();
        // An id outside the defaults still gets a row, with a label built from the id: mystery_key
        // reads "Mystery Key".
        current.insert(QStringLiteral("mystery_key"), QStringLiteral("Ctrl+M"));
        ShortcutsEditorDialog editor(current);
        QCOMPARE(editor.windowTitle(), QStringLiteral("Keyboard Shortcuts"));
        QCOMPARE(rows(editor).first(), QStringLiteral("New Tab|new_tab|Ctrl+T"));
        QCOMPARE(rows(editor).at(7), QStringLiteral("Zoom In|zoom_in|Ctrl+="));
        QCOMPARE(rows(editor).last(), QStringLiteral("Mystery Key|mystery_key|Ctrl+M"));
        // Cells lack the editable flag, so keys can't be typed in place and have to come through
        // edit_shortcut.
        QCOMPARE(editor.table->item(0, 1)->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable);

        // Either cell edits its row; the same keys may go to two actions.
        FakeTerminalPrompter prompter;
        prompter.on_dialog = [](QDialog& dialog) {
            QTest::keyClick(&dialog, Qt::Key_L, Qt::ControlModifier);
            return dialog.result();
        };
        // Row 2 is next_tab. The map and the visible cell must both change to "Ctrl+l".
        editor.edit_shortcut(2, 1);
        QCOMPARE(editor.shortcuts.find(QStringLiteral("next_tab"))->toStdString(), "Ctrl+l");
        QCOMPARE(editor.table->item(2, 1)->text(), QStringLiteral("Ctrl+l"));
        QCOMPARE(prompter.dialog_titles, QStringList{"Press Key"});

        // A cancelled capture changes nothing.
        prompter.on_dialog = [](QDialog& dialog) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            return dialog.result();
        };
        editor.edit_shortcut(3, 0);
        QCOMPARE(*editor.shortcuts.find(QStringLiteral("prev_tab")), QStringLiteral("Ctrl+Shift+Tab"));
        // The caller's map is untouched.
        QCOMPARE(*current.find(QStringLiteral("next_tab")), QStringLiteral("Ctrl+Tab"));

        // Reset also drops ids that aren't defaults: mystery_key goes, leaving 9 rows, and
        // next_tab returns from Ctrl+l to Ctrl+Tab.
        editor.reset_defaults();
        QCOMPARE(editor.shortcuts.keys(), terminal_shortcuts::defaults().keys());
        QCOMPARE(editor.table->rowCount(), 9);
        QCOMPARE(editor.table->item(2, 1)->text(), QStringLiteral("Ctrl+Tab"));
    }
};

DIRSCOPE_TEST_MAIN(TestShortcutDialogs)
#include "tst_shortcut_dialogs.moc"
