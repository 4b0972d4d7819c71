/*
 * Drives the process viewer with canned tool output and checks its table, label, timer and
 * buttons, after testing the two listing parsers on plain strings. The dialog runs its first
 * listing while it is constructed, so a test sets up the fakes and their answers before it creates
 * the dialog. Answers are keyed by the whole command line, and the calls made are recorded as
 * argument lists that tests compare or count. The last test makes no fakes and reads the machine's
 * own process list.
 */
#include "fake_system.h"
#include "fake_terminal_prompter.h"
#include "recording_session.h"
#include "terminal/commands/htop.h"
#include "terminal/commands/htop_dialog.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using Kind = platform::ToolError::Kind;

namespace {

// Serves both as the key of the canned answer and, split at blanks, as the argument list the
// dialog must run, so a changed option in the dialog's ps call has to be changed here too.
const QString PS_LINE = QStringLiteral("ps -eo pid,user,%cpu,%mem,comm");
const QString PS_HEADER = QStringLiteral("    PID USER     %CPU %MEM COMMAND\n");

// Column `column` of every row, top to bottom.
QStringList column_texts(const QTableWidget& table, int column)
{
    // Rows are read in the order shown, so the result follows the current sort. A cell without an
    // item gives a marker text instead of a null dereference.
    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row)
        texts.append(table.item(row, column) ? table.item(row, column)->text() : QStringLiteral("<none>"));
    return texts;
}

// Gives -1 when no row has exactly this PID. The row number holds only until the next sort or
// refresh, so look it up just before use.
int row_of(const QTableWidget& table, const QString& pid)
{
    return int(column_texts(table, 0).indexOf(pid));
}

} // namespace

// The process viewer against fake listing and kill tools.
class TestHtopDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ps_listing_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("rows"); // fields joined by "|"
        // PID 7 has only three fields and is dropped. The two blanks inside "Web Content  x"
        // survive, because the command is all the text after the fourth field, not one more word.
        QTest::newRow("fields, a command with blanks, short lines skipped")
            << PS_HEADER + "      1 root      0.0  0.1 init\n   42 me   12.5  3.0 Web Content  x\n  7 me 1.0\n\n"
            << QStringList{"1|root|0.0|0.1|init", "42|me|12.5|3.0|Web Content  x"};
        QTest::newRow("header only") << PS_HEADER << QStringList{};
        QTest::newRow("nothing") << "" << QStringList{};
    }

    void ps_listing()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, rows);
        QStringList got;
        for (const ProcessRecord& r : process_listing::from_ps(output))
            got.append(QStringList{r.pid, r.user, r.cpu, r.mem, r.cmd}.join('|'));
        QCOMPARE(got, rows);
    }

    void csv_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows"); // fields joined by "|"
        QTest::newRow("quoted commas and doubled quotes")
            << "\"a,b\",\"say \"\"hi\"\"\",plain\n" << QStringList{"a,b|say \"hi\"|plain"};
        // The line end inside quotes stays in its field, and the last record counts although no
        // line end follows it.
        QTest::newRow("a line end inside quotes") << "\"two\nlines\",x\ny,z" << QStringList{"two\nlines|x", "y|z"};
        // Two commas make three empty fields, joined as "||". The blank line gives no row, while a
        // quoted empty field gives a row with one empty field, hence the second, empty entry.
        QTest::newRow("empty fields and blank lines") << ",,\n\n\"\"\n" << QStringList{"||", ""};
    }

    void csv()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QStringList got;
        for (const QStringList& row : process_listing::parse_csv(text))
            got.append(row.join('|'));
        QCOMPARE(got, rows);
    }

    // The table is filled and the widgets set up before the dialog shows.
    void built_and_filled()
    {
        FakeSystemFacts facts;
        FakeSystemTools tools;
        // The PIDs are chosen so that number and text order differ: as text they would sort 10,
        // 1000, 9.
        tools.answer(PS_LINE, PS_HEADER + "  10 root 0.0 0.1 init\n 9 me 1.5 2.0 my tool\n1000 me 0.0 0.0 x\n");
        HtopDialog dialog;
        QCOMPARE(dialog.windowTitle(), "htop - Process Viewer");
        QCOMPARE(dialog.size(), QSize(800, 600));
        QCOMPARE(dialog.info_label->text(), "Processes: 3");
        QCOMPARE(dialog.table->columnCount(), 5);
        QStringList headers;
        for (int c = 0; c < 5; ++c)
            headers.append(dialog.table->horizontalHeaderItem(c)->text());
        QCOMPARE(headers, QStringList({"PID", "User", "CPU", "Mem", "Command"}));
        QCOMPARE(dialog.table->horizontalHeader()->sectionResizeMode(4), QHeaderView::Stretch);
        QVERIFY(!dialog.table->verticalHeader()->isVisible());
        QCOMPARE(dialog.table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(dialog.table->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(dialog.table->isSortingEnabled());
        QCOMPARE(dialog.btn_kill->text(), "Kill Process");
        QCOMPARE(dialog.btn_refresh->text(), "Refresh Now");
        QCOMPARE(dialog.btn_close->text(), "Close");
        QVERIFY(dialog.timer->isActive() && !dialog.timer->isSingleShot());
        QCOMPARE(dialog.timer->interval(), 3000);
        QCOMPARE(dialog.timer->parent(), &dialog);
        // Construction lists the processes exactly once.
        QCOMPARE(tools.calls, QList<QStringList>{PS_LINE.split(' ')});

        // PIDs sort as numbers; the other columns as text.
        dialog.table->sortByColumn(0, Qt::AscendingOrder);
        QCOMPARE(column_texts(*dialog.table, 0), QStringList({"9", "10", "1000"}));
        QCOMPARE(column_texts(*dialog.table, 4), QStringList({"my tool", "init", "x"}));
        dialog.table->sortByColumn(2, Qt::DescendingOrder);
        QCOMPARE(column_texts(*dialog.table, 2), QStringList({"1.5", "0.0", "0.0"}));

        // The timer refreshes; the sort order stays.
        QVERIFY(QMetaObject::invokeMethod(dialog.timer, "timeout", Qt::DirectConnection));
        // The timer's signal was emitted by hand, so the second listing is there without waiting
        // three seconds.
        QCOMPARE(tools.calls.size(), 2);
        QCOMPARE(column_texts(*dialog.table, 2).first(), "1.5");
    }

    // The selected process stays selected wherever it moves; a vanished one
    // leaves no row selected, so Kill cannot reach whatever took its place.
    void selection_across_refreshes()
    {
        FakeSystemFacts facts;
        FakeSystemTools tools;
        tools.answer(PS_LINE, PS_HEADER + "1 r 0 0 a\n2 r 0 0 b\n3 r 0 0 c\n");
        HtopDialog dialog;
        // Sorting by PID makes the row numbers below independent of the order in which ps writes
        // its lines.
        dialog.table->sortByColumn(0, Qt::AscendingOrder);
        dialog.table->selectRow(row_of(*dialog.table, "2"));

        // Process 2 now comes third in the output but belongs in row 1 once sorted, so the
        // selection has to be restored by PID and match the sorted position.
        tools.answer(PS_LINE, PS_HEADER + "0 r 0 0 z\n3 r 0 0 c\n2 r 0 0 b\n");
        dialog.refresh_processes();
        QCOMPARE(column_texts(*dialog.table, 0), QStringList({"0", "2", "3"}));
        // Qt keeps the current cell and the selection apart, so both are checked.
        QCOMPARE(dialog.table->currentRow(), 1);
        QCOMPARE(dialog.table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(dialog.table->selectionModel()->selectedRows().first().row(), 1);

        // With 2 gone the rows are 0, 3 and 4. A selection kept by row number would now sit on
        // process 3.
        tools.answer(PS_LINE, PS_HEADER + "0 r 0 0 z\n3 r 0 0 c\n4 r 0 0 d\n");
        dialog.refresh_processes();
        QCOMPARE(dialog.table->currentRow(), -1);
        QVERIFY(dialog.table->selectionModel()->selectedRows().isEmpty());
        // Counted before the click, so that neither a kill nor another listing can go unnoticed.
        const qsizetype calls = tools.calls.size();
        dialog.btn_kill->click();
        QCOMPARE(tools.calls.size(), calls);
    }

    void refresh_failures()
    {
        FakeSystemFacts facts;
        FakeSystemTools tools;
        tools.answer(PS_LINE, PS_HEADER + "5 r 0 0 a\n6 r 0 0 b\n");
        HtopDialog dialog;
        dialog.table->selectRow(1);

        // A failing listing keeps the rows and the selection.
        tools.fail(PS_LINE, Kind::NotFound, "ps: No such file or directory");
        dialog.btn_refresh->click();
        QCOMPARE(dialog.info_label->text(), "Error fetching processes: ps: No such file or directory");
        QCOMPARE(dialog.table->rowCount(), 2);
        QCOMPARE(dialog.table->currentRow(), 1);

        // A tool that writes nothing empties the table.
        tools.answer(PS_LINE, "");
        dialog.btn_refresh->click();
        QCOMPARE(dialog.info_label->text(), "Processes: 0");
        QCOMPARE(dialog.table->rowCount(), 0);
    }

    void first_listing_fails()
    {
        FakeSystemFacts facts;
        FakeSystemTools tools;
        // No answer was registered for ps, which the fake reports as a tool that is not installed.
        // The dialog still opens, with the error in its label.
        HtopDialog dialog;
        QCOMPARE(dialog.info_label->text(), "Error fetching processes: ps: not installed");
        QCOMPARE(dialog.table->rowCount(), 0);
    }

    void kill_process_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<int>("exit_code"); // -1: the tool cannot be started
        QTest::addColumn<QString>("label");
        // Listing calls expected by the end: one from construction, and a second only after a
        // successful kill. A refresh after a failed one would overwrite the error in the label.
        QTest::addColumn<int>("listings");
        QTest::newRow("ended, then refreshed") << "Linux" << 0 << "Processes: 2" << 2;
        QTest::newRow("refused") << "Linux" << 1
                                 << "Failed to kill 'kill -9 77' (exit status 1) with PID 77. Access Denied?" << 1;
        QTest::newRow("tool missing") << "Linux" << -1 << "Error: kill: not installed" << 1;
        QTest::newRow("windows") << "Windows" << 0 << "Processes: 2" << 2;
    }

    void kill_process()
    {
        QFETCH(QString, os);
        QFETCH(int, exit_code);
        QFETCH(QString, label);
        QFETCH(int, listings);
        FakeSystemFacts facts;
        // Set before the dialog exists, because the system decides which listing command its
        // constructor runs.
        facts.os = os;
        FakeSystemTools tools;
        const bool windows = os == "Windows";
        const QString listing = windows ? "tasklist /FO CSV /NH" : PS_LINE;
        const QString kill_line = windows ? "taskkill /F /PID 77" : "kill -9 77";
        tools.answer(listing,
                     windows ? "\"a.exe\",\"77\",\"Console\",\"1\",\"1,024 K\"\n\"b.exe\",\"8\",\"C\",\"1\",\"2 K\"\n"
                             : PS_HEADER + "77 me 0.0 0.0 victim\n8 me 0.0 0.0 other\n");
        // For -1 the kill command stays unanswered, so the fake treats it as missing.
        if (exit_code >= 0)
            tools.answer(kill_line, "", "refused\n", exit_code);
        HtopDialog dialog;
        // The CSV has the name first, the PID second and the memory fifth. It is read without user
        // or CPU values, so those columns show "N/A". The comma in "1,024 K" must not split the
        // field.
        if (windows)
            QCOMPARE(QStringList({dialog.table->item(0, 1)->text(), dialog.table->item(0, 2)->text(),
                                  dialog.table->item(0, 3)->text(), dialog.table->item(0, 4)->text()}),
                     QStringList({"N/A", "N/A", "1,024 K", "a.exe"}));

        // Without a current row nothing happens.
        dialog.table->setCurrentIndex(QModelIndex());
        dialog.btn_kill->click();
        QCOMPARE(tools.calls.size(), 1);
        QCOMPARE(dialog.info_label->text(), "Processes: 2");

        dialog.table->selectRow(row_of(*dialog.table, "77"));
        dialog.btn_kill->click();
        // Call 0 is the listing from construction. If no kill was run, value(1) gives an empty
        // list and the comparison fails instead of reading out of range.
        QCOMPARE(tools.calls.value(1), kill_line.split(' '));
        QCOMPARE(dialog.info_label->text(), label);
        QCOMPARE(tools.calls.count(listing.split(' ')), listings);
    }

    void close_and_escape()
    {
        FakeSystemFacts facts;
        FakeSystemTools tools;
        tools.answer(PS_LINE, PS_HEADER);
        HtopDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.btn_close->click();
        // Close and Escape both hide the dialog but leave different results.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    // The command runs one new dialog modally over the session and destroys
    // it afterwards; other words do not matter.
    void command_runs_the_dialog()
    {
        FakeSystemFacts facts;
        FakeSystemTools tools;
        tools.answer(PS_LINE, PS_HEADER + "1 r 0 0 a\n");
        FakeTerminalPrompter prompter;
        // Becomes null by itself when the dialog is deleted, which is how its destruction is
        // noticed.
        QPointer<HtopDialog> seen;
        QString label_when_shown;
        prompter.on_dialog = [&](QDialog& dialog) {
            seen = qobject_cast<HtopDialog*>(&dialog);
            // Copied while the dialog is alive, since it is gone once the command returns.
            label_when_shown = seen ? seen->info_label->text() : QString();
            return int(QDialog::Accepted);
        };
        RecordingSession session(QDir::tempPath());
        HtopCommand htop;
        htop.execute(session, {"-d", "5"});
        QCOMPARE(prompter.dialog_titles, QStringList{"htop - Process Viewer"});
        QCOMPARE(label_when_shown, "Processes: 1");
        // A failed cast would leave this null too, but the label compared above could then not
        // have been read.
        QVERIFY(seen.isNull());
        QCOMPARE(session.screen(), QString());
    }

    // The real ps lists this test's own process.
    void real_listing()
    {
        HtopDialog dialog;
        // On failure the label is printed, as it carries the listing's error text.
        QVERIFY2(dialog.info_label->text().startsWith("Processes: "), qPrintable(dialog.info_label->text()));
        // This process is running while ps lists, so its PID must be among the rows.
        QVERIFY(row_of(*dialog.table, QString::number(QCoreApplication::applicationPid())) >= 0);
    }
};

DIRSCOPE_TEST_MAIN(TestHtopDialog)
#include "tst_htop_dialog.moc"
