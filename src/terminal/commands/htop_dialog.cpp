/*
 * Lists the machine's processes by running the platform's own tool, parsing its text into records
 * and rebuilding a table from them. The timer, the refresh button and a successful kill all lead
 * to the same refresh, which runs the tool and fills the table before it returns. The table is the
 * only store of the processes: the kill takes its PID from the current row, so each refresh has to
 * keep that row on the same process or leave none current. Failures of either tool are shown in
 * the label above the table.
 */
#include "terminal/commands/htop_dialog.h"

#include "platform/service.h"
#include "platform/system_tools.h"
#include "platform/text_error.h"
#include "terminal/commands/system_support.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace process_listing {

std::vector<ProcessRecord> from_ps(const QString& output)
{
    std::vector<ProcessRecord> records;
    QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    // Splitting empty output still gives one empty string, so there is a first line to remove even
    // then.
    lines.removeFirst();
    for (const QString& line : lines) {
        // Four cuts give at most five fields, so "12 root 0.0 0.1 Web Content" ends in the single
        // field "Web Content".
        const QStringList fields = system_support::split_fields(line, 4);
        if (fields.size() == 5)
            records.push_back({fields.at(0), fields.at(1), fields.at(2), fields.at(3), fields.at(4)});
    }
    return records;
}

// Walks the text once, one character at a time, with `quoted` telling whether commas and line ends
// are data or separators.
std::vector<QStringList> parse_csv(const QString& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Tells a blank line, which gives no row, from a line holding only "" or a comma, whose empty
    // fields count.
    bool row_started = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c != QLatin1Char('"')) {
                field.append(c);
            } else if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                // A doubled quote stands for one: "a""b" in quotes reads as a"b. The second is
                // skipped so that it does not close the field.
                field.append(c);
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        // A quote opens a quoted field only at the field's start; later in an unquoted field it is
        // kept as an ordinary character.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            row_started = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            row_started = true;
        } else if (c == QLatin1Char('\n')) {
            if (row_started || !field.isEmpty()) {
                row.append(field);
                rows.push_back(row);
            }
            row.clear();
            field.clear();
            row_started = false;
        } else {
            field.append(c);
            row_started = true;
        }
    }
    // The last row may lack a line end, or stop inside an open quote; what was gathered is still
    // returned.
    if (row_started || !field.isEmpty()) {
        row.append(field);
        rows.push_back(row);
    }
    return rows;
}

std::vector<ProcessRecord> from_tasklist_csv(const QString& output)
{
    std::vector<ProcessRecord> records;
    for (const QStringList& fields : parse_csv(output)) {
        // The tool's columns are image name, PID, session name, session number and memory use. It
        // gives no user or CPU figure in this form, hence the two "N/A" fields.
        if (fields.size() >= 5)
            records.push_back({fields.at(1), QStringLiteral("N/A"), QStringLiteral("N/A"), fields.at(4), fields.at(0)});
    }
    return records;
}

} // namespace process_listing

namespace {

bool on_windows()
{
    return system_support::platform_name().toLower() == QLatin1String("windows");
}

// Accepts ASCII digits only, which is stricter than the number conversion it guards: that would
// also take a sign or surrounding blanks. Empty text is refused.
bool all_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Appended to a background colour that already ends in a semicolon, so each button differs only in
// that colour.
const char* const BUTTON_STYLE = "color: white; padding: 5px; border: none; border-radius: 3px;";

} // namespace

HtopDialog::HtopDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("htop - Process Viewer"));
    resize(800, 600);
    // Has to come before the first refresh, which writes to the label and the table created here.
    setup_ui();

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &HtopDialog::refresh_processes);
    timer->start(3000);

    // Filled before the dialog is first shown.
    refresh_processes();
}

void HtopDialog::setup_ui()
{
    // The widgets are created without a parent; adding them to this layout makes the dialog their
    // owner.
    auto* layout = new QVBoxLayout(this);

    info_label = new QLabel(QStringLiteral("Loading processes..."));
    info_label->setStyleSheet(QStringLiteral("color: #ccc; font-weight: bold;"));
    layout->addWidget(info_label);

    table = new QTableWidget;
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({QStringLiteral("PID"), QStringLiteral("User"), QStringLiteral("CPU"),
                                      QStringLiteral("Mem"), QStringLiteral("Command")});
    table->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setStyleSheet(QStringLiteral("background-color: #1e1e1e; color: #ffffff; gridline-color: #333;"));
    table->horizontalHeader()->setStyleSheet(QStringLiteral("background-color: #333; color: #fff;"));
    layout->addWidget(table);

    auto* buttons = new QHBoxLayout;
    btn_kill = new QPushButton(QStringLiteral("Kill Process"));
    btn_kill->setStyleSheet(QStringLiteral("background-color: #d32f2f; ") + QLatin1String(BUTTON_STYLE));
    connect(btn_kill, &QPushButton::clicked, this, &HtopDialog::kill_process);
    btn_refresh = new QPushButton(QStringLiteral("Refresh Now"));
    btn_refresh->setStyleSheet(QStringLiteral("background-color: #007AFF; ") + QLatin1String(BUTTON_STYLE));
    connect(btn_refresh, &QPushButton::clicked, this, &HtopDialog::refresh_processes);
    btn_close = new QPushButton(QStringLiteral("Close"));
    btn_close->setStyleSheet(QStringLiteral("background-color: #444; ") + QLatin1String(BUTTON_STYLE));
    // Accepting the dialog ends its modal run.
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btn_kill);
    buttons->addWidget(btn_refresh);
    buttons->addStretch();
    buttons->addWidget(btn_close);
    layout->addLayout(buttons);
}

void HtopDialog::refresh_processes()
{
    const bool windows = on_windows();
    std::vector<ProcessRecord> processes;
    try {
        platform::SystemTools& tools = platform::service<platform::SystemTools>();
        if (windows) {
            const QStringList tool{QStringLiteral("tasklist"), QStringLiteral("/FO"), QStringLiteral("CSV"),
                                   QStringLiteral("/NH")};
            processes = process_listing::from_tasklist_csv(tools.run(tool).standard_output);
        } else {
            const QStringList tool{QStringLiteral("ps"), QStringLiteral("-eo"),
                                   QStringLiteral("pid,user,%cpu,%mem,comm")};
            processes = process_listing::from_ps(tools.run(tool).standard_output);
        }
    } catch (const std::exception& error) {
        // The table keeps its rows; the next tick tries again.
        info_label->setText(QStringLiteral("Error fetching processes: ") + TextError::message_of(error));
        return;
    }

    // Remembered by PID, not by row number, since processes come and go and sorting moves the
    // rows. It must be read before the cells are replaced below.
    std::optional<QString> selected_pid;
    const int current = table->currentRow();
    if (current >= 0 && table->item(current, 0))
        selected_pid = table->item(current, 0)->data(Qt::DisplayRole).toString();

    table->setRowCount(int(processes.size()));
    // No row may move while its cells are being replaced.
    table->setSortingEnabled(false);
    bool reselected = false;
    for (int row = 0; row < int(processes.size()); ++row) {
        const ProcessRecord& process = processes[size_t(row)];
        auto* pid_item = new QTableWidgetItem;
        bool numeric = false;
        // A PID stored as a number sorts by value, 9 before 10; as text "10" would come before
        // "9". One that is not all digits, or is too large for 64 bits, stays text.
        const qlonglong pid_number = all_digits(process.pid) ? process.pid.toLongLong(&numeric) : 0;
        if (numeric)
            pid_item->setData(Qt::DisplayRole, pid_number);
        else
            pid_item->setData(Qt::DisplayRole, process.pid);
        table->setItem(row, 0, pid_item);
        table->setItem(row, 1, new QTableWidgetItem(process.user));
        table->setItem(row, 2, new QTableWidgetItem(process.cpu));
        table->setItem(row, 3, new QTableWidgetItem(process.mem));
        table->setItem(row, 4, new QTableWidgetItem(process.cmd));
        // The remembered PID was turned back into text when read, so it compares directly with the
        // tool's text.
        if (selected_pid && !selected_pid->isEmpty() && process.pid == *selected_pid) {
            table->selectRow(row);
            reselected = true;
        }
    }
    if (!reselected) {
        // The row that was current now shows another process; leaving it
        // current would make "Kill Process" end that one instead.
        table->clearSelection();
        // Clearing the selection does not clear the current row, and it is the current row that
        // the kill reads.
        table->setCurrentIndex(QModelIndex());
    }
    // Turning sorting back on sorts the new rows at once by the column the header marks, and the
    // selection moves along with its row.
    table->setSortingEnabled(true);
    info_label->setText(QStringLiteral("Processes: ") + QString::number(processes.size()));
}

void HtopDialog::kill_process()
{
    const int row = table->currentRow();
    // With no current row, as after the chosen process has vanished from the list, the button does
    // nothing.
    if (row < 0 || !table->item(row, 0))
        return;
    const QString pid = table->item(row, 0)->data(Qt::DisplayRole).toString();
    // Both forms force the end: /F on Windows and signal 9 elsewhere, which a process cannot
    // catch, so it gets no chance to save or clean up.
    const QStringList tool = on_windows()
        ? QStringList{QStringLiteral("taskkill"), QStringLiteral("/F"), QStringLiteral("/PID"), pid}
        : QStringList{QStringLiteral("kill"), QStringLiteral("-9"), pid};
    try {
        const platform::ToolOutput result = platform::service<platform::SystemTools>().run(tool);
        // The tool ran but refused, for example because the process belongs to another user or has
        // already ended. The message stays only until the next successful refresh writes the
        // process count over it.
        if (result.exit_code != 0) {
            info_label->setText(QStringLiteral("Failed to kill '") + tool.join(QLatin1Char(' '))
                                + QStringLiteral("' (exit status ") + QString::number(result.exit_code)
                                + QStringLiteral(") with PID ") + pid + QStringLiteral(". Access Denied?"));
            return;
        }
    } catch (const std::exception& error) {
        info_label->setText(QStringLiteral("Error: ") + TextError::message_of(error));
        return;
    }
    // Reached only when the tool reported success; it updates the list without waiting for the
    // next tick.
    refresh_processes();
}
