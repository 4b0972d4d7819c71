#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

// One process as the viewer lists it; every field is the tool's text.
struct ProcessRecord {
    QString pid;
    QString user;
    QString cpu;
    QString mem;
    QString cmd;
};

// Reading the listing tools' output (pure, for the viewer and its tests).
namespace process_listing {

// The rows of `ps -eo pid,user,%cpu,%mem,comm` output: the header line
// dropped, each line cut into five fields (the command keeps its blanks),
// lines with fewer fields skipped.
std::vector<ProcessRecord> from_ps(const QString& output);

// The rows of `tasklist /FO CSV /NH` output: quoted fields may hold commas,
// line ends and doubled quotes; rows of fewer than five fields are skipped.
std::vector<ProcessRecord> from_tasklist_csv(const QString& output);

// `text` read as comma-separated values with double-quote quoting.
std::vector<QStringList> parse_csv(const QString& text);

} // namespace process_listing

// The process viewer of the htop command: the machine's processes in a
// sortable table, refreshed every three seconds and on demand, with a
// button that ends the selected process.
class HtopDialog : public QDialog {
    Q_OBJECT

public:
    explicit HtopDialog(QWidget* parent = nullptr);

    QTimer* timer = nullptr;
    QLabel* info_label = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* btn_kill = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_close = nullptr;

public Q_SLOTS:
    // Runs the listing tool and rebuilds the table, keeping the selected
    // process selected.
    void refresh_processes();
    // Ends the process of the current row at once (no confirmation).
    void kill_process();

private:
    void setup_ui();
};
