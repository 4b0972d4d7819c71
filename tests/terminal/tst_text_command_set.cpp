/*
 * Checks that the built-in registration gives the text commands their expected descriptions and
 * relative order. A fresh registry is filled, then walked in its own listing order, and each
 * command whose name is in the expected table has its description compared and its name collected.
 * The collected names must finally equal the table's names in sequence, so a missing command fails
 * as surely as a misplaced one.
 */
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "test_env.h"

#include <QApplication>

class TestTextCommandSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registered_in_order_with_their_descriptions()
    {
        CommandRegistry registry;
        register_builtin_commands(registry);
        const QList<std::pair<QString, QString>> expected{
            {"cat", "Concatenate files and print on the standard output (v0.2.3)"},
            {"tail", "Output the last part of files (v0.1.0)"},
            {"head", "Output the first part of files (v0.1.0)"},
            {"wc", "Print newline, word, and byte counts for each file (v0.1.0)"},
            {"diff", "Compare files line by line (v0.1.0)"},
            {"grep", "Print lines that match patterns (v0.1.0)"},
            {"sed", "Stream editor for filtering and transforming text (v0.1.0)"},
            {"awk", "Pattern scanning and processing language (v0.1.0)"},
            {"nano", "Simple text editor (v0.1.18)"},
            {"uniq", "Report or omit repeated lines (v0.1.0)"},
            {"sort", "Sort lines of text files (v0.1.0)"},
            {"less", "Opposite of more (v0.1.0)"},
        };
        // Other families' commands sit between these; only the relative
        // order of the text commands is checked here.
        QStringList order;
        for (const Command* command : registry.list_commands()) {
            for (const auto& [name, description] : expected) {
                // Names outside the table are passed over. The name is appended once per listing
                // entry, so a command listed twice would also make the final comparison fail.
                if (command->name == name) {
                    QCOMPARE(command->description, description);
                    order.append(name);
                }
            }
        }
        QStringList names;
        for (const auto& entry : expected)
            names.append(entry.first);
        QCOMPARE(order, names);
    }
};

DIRSCOPE_TEST_MAIN(TestTextCommandSet)
#include "tst_text_command_set.moc"
