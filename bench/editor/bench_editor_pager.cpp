// The nano editor and the less pager on a large file and on a long line,
// each step beside a bare QPlainTextEdit in its cheapest configuration (no
// wrapping, no gutter, no colours, 600 x 400) doing the same in the same
// run, all shown offscreen:
//
// - open: the command from its start until its window is shown and drawn
//   (the bare view: reading the file, setting its text, showing it);
// - end: Ctrl+End until drawn (the end of the text is checked to be in
//   view);
// - page: PageUp three times, until drawn;
// - key: a letter typed, until drawn (the editor and the bare view);
// - coloured: for a coloured file, from the start of the open until the
//   last line is coloured, the event loop otherwise idle (the bare view's
//   figure beside it is its open);
// - edit: for a coloured file once coloured, three double quotes typed at
//   the top, which open a string to the end of the file, until drawn
//   (which gives the colouring of the lines after it its first turn; the
//   bare view: the same);
// - close: Escape until the command has returned (the bare view: deleted);
// - laid out: the characters of the lines laid out at the end (for a
//   coloured file, once every line is coloured), which should be what was
//   shown: a few screenfuls;
// - peak: the peak resident memory of the run above what the process held
//   before it.
//
// The files: lines of about 100 characters making up MB (50 by default),
// as text and as Python (nano only: the pager shows both alike), and one
// line of minified JSON, without a blank, of MB (2 by default).
// Best of the runs (2 by default); what is laid out and the peak, the
// largest of the runs.
//
//   bench_editor_pager [MB of lines] [MB of the line] [runs]

#include "bench_support.h"
#include "platform/service.h"
#include "terminal/command_registry.h"
#include "terminal/editor/rule_highlighter.h"
#include "terminal/session/terminal_session.h"
#include "terminal/terminal_prompter.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <malloc.h>

namespace {

constexpr double NONE = std::numeric_limits<double>::max();

struct Steps {
    double open = 0;
    double end = 0;
    double page = 0;
    double key = -1;
    double coloured = -1;
    double edit = -1;
    double close = 0;
    double laid_out = 0;
    double peak_mb = 0;
    bool end_shown = true;

    // Steps that every run's beat, to keep the best of runs in.
    static Steps none()
    {
        Steps steps;
        steps.open = steps.end = steps.page = steps.key = steps.coloured = steps.edit = steps.close = NONE;
        return steps;
    }

    void keep_best(const Steps& run)
    {
        open = std::min(open, run.open);
        end = std::min(end, run.end);
        page = std::min(page, run.page);
        key = std::min(key, run.key);
        coloured = std::min(coloured, run.coloured);
        edit = std::min(edit, run.edit);
        close = std::min(close, run.close);
        laid_out = std::max(laid_out, run.laid_out);
        peak_mb = std::max(peak_mb, run.peak_mb);
        end_shown = end_shown && run.end_shown;
    }
};

double ms(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

void drawn()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &up);
}

// The characters of the lines of `view` that are laid out.
double laid_out_characters(const QPlainTextEdit* view)
{
    qsizetype characters = 0;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        if (block.layout() && block.layout()->lineCount() > 0)
            characters += block.length();
    }
    return double(characters);
}

// Starts a peak of the memory a run takes; returns what the process holds
// before it.
double start_peak()
{
    malloc_trim(0);
    reset_peak_memory();
    return status_memory_mb("VmRSS:");
}

// Whether the view shows the end of its text.
bool shows_end(QPlainTextEdit* view)
{
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    return view->viewport()->rect().contains(view->cursorRect(end).center());
}

// Types three double quotes at the top of `view`, once there, timing it
// into `steps`.
void open_a_string_at_the_top(QPlainTextEdit* view, QElapsedTimer& clock, Steps& steps)
{
    press(view, Qt::Key_Home, Qt::ControlModifier);
    drawn();
    clock.restart();
    for (int i = 0; i < 3; ++i)
        press(view, Qt::Key_QuoteDbl, Qt::NoModifier, QStringLiteral("\""));
    drawn();
    steps.edit = ms(clock);
}

// Goes to the end, pages and types in `view` (typing only when `type`),
// timing each step into `steps`; `clock` runs from the start of the open.
void move_about(QPlainTextEdit* view, bool type, QElapsedTimer& clock, Steps& steps)
{
    view->setFocus();
    drawn();
    steps.open = ms(clock);
    clock.restart();
    press(view, Qt::Key_End, Qt::ControlModifier);
    drawn();
    steps.end = ms(clock);
    steps.end_shown = shows_end(view);
    clock.restart();
    for (int i = 0; i < 3; ++i)
        press(view, Qt::Key_PageUp);
    drawn();
    steps.page = ms(clock);
    if (type) {
        clock.restart();
        press(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        drawn();
        steps.key = ms(clock);
    }
}

// Works the window a command opens through the steps, lets the colouring
// run to its end, then closes the window with Escape.
class SteppingPrompter final : public TerminalPrompter {
public:
    SteppingPrompter(QElapsedTimer& clock, const QElapsedTimer& since_start, Steps& steps, bool type)
        : m_clock(clock)
        , m_since_start(since_start)
        , m_steps(steps)
        , m_type(type)
    {
    }

    QAction* exec_menu(QMenu&, const QPoint&) override { return nullptr; }

    int exec_dialog(QDialog& dialog) override
    {
        dialog.show();
        auto* view = dialog.findChild<QPlainTextEdit*>();
        move_about(view, m_type, m_clock, m_steps);
        if (const auto* colouring = dialog.findChild<RuleHighlighter*>()) {
            while (!colouring->all_lines_coloured())
                QApplication::processEvents();
            drawn();
            m_steps.coloured = ms(m_since_start);
        }
        m_steps.laid_out = laid_out_characters(view);
        if (m_steps.coloured >= 0)
            open_a_string_at_the_top(view, m_clock, m_steps);
        m_clock.restart();
        press(view, Qt::Key_Escape);
        return dialog.result();
    }

private:
    QElapsedTimer& m_clock;
    const QElapsedTimer& m_since_start;
    Steps& m_steps;
    bool m_type;
};

Steps run_command(TerminalSession& session, const QString& name, const QString& file)
{
    Steps steps;
    QElapsedTimer clock;
    QElapsedTimer since_start;
    SteppingPrompter prompter(clock, since_start, steps, name == QLatin1String("nano"));
    const platform::ScopedOverride<TerminalPrompter> in_place(prompter);
    Command* command = session.registry().get_command(name);
    const double before = start_peak();
    clock.start();
    since_start.start();
    command->execute(session, {file});
    drawn();
    steps.close = ms(clock);
    steps.peak_mb = peak_memory_mb() - before;
    return steps;
}

Steps run_bare(const QString& path)
{
    Steps steps;
    QElapsedTimer clock;
    const double before = start_peak();
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    auto* view = new QPlainTextEdit;
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->resize(600, 400);
    view->setPlainText(QString::fromUtf8(file.readAll()));
    view->show();
    move_about(view, true, clock, steps);
    steps.laid_out = laid_out_characters(view);
    open_a_string_at_the_top(view, clock, steps);
    clock.restart();
    delete view;
    drawn();
    steps.close = ms(clock);
    steps.peak_mb = peak_memory_mb() - before;
    return steps;
}

// About `bytes` of lines of about 100 characters.
QByteArray lines_of(qsizetype bytes)
{
    QByteArray text;
    text.reserve(bytes + 128);
    for (int i = 0; text.size() < bytes; ++i)
        text += "line " + QByteArray::number(i) + ": the quick brown fox jumps over the lazy dog, "
                "and the log goes on and on until its end\n";
    return text;
}

// One line of `bytes` of minified JSON, without a blank.
QByteArray minified_line(qsizetype bytes)
{
    QByteArray line("[");
    line.reserve(bytes + 64);
    for (int i = 0; line.size() < bytes; ++i)
        line += "{\"key" + QByteArray::number(i) + "\":[1,2.5,true,null,\"value\"]},";
    line.truncate(bytes - 1);
    return line + ']';
}

void print_row(const char* what, double figure, double reference)
{
    if (figure == NONE || figure < 0) {
        std::printf("    %-8s %9s\n", what, "-");
        return;
    }
    std::printf("    %-8s %9.1f ms   bare %9.1f ms   ratio %6.2f\n", what, figure, reference,
                figure / std::max(0.1, reference));
}

// A row of figures in `unit`, divided by `scale`.
void print_amount_row(const char* what, double figure, double reference, double scale, const char* unit)
{
    std::printf("    %-8s %9.1f %-2s   bare %9.1f %-2s\n", what, figure / scale, unit, reference / scale, unit);
}

// Prints the steps beside the bare view's; returns whether they meet the
// goals: open within twice the bare view's, close within twice its
// own and 50 ms, every other step at once, no more laid out than a few
// screenfuls.
bool print_steps(const char* title, const Steps& steps, const Steps& bare)
{
    std::printf("  %s%s\n", title, steps.end_shown ? "" : "   (END NOT IN VIEW AFTER Ctrl+End)");
    print_row("open", steps.open, bare.open);
    print_row("end", steps.end, bare.end);
    print_row("page", steps.page, bare.page);
    print_row("key", steps.key, bare.key);
    if (steps.coloured >= 0 && steps.coloured != NONE)
        print_row("coloured", steps.coloured, bare.open);
    if (steps.edit >= 0 && steps.edit != NONE)
        print_row("edit", steps.edit, bare.edit);
    print_row("close", steps.close, bare.close);
    print_amount_row("laid out", steps.laid_out, bare.laid_out, 1024, "K");
    print_amount_row("peak", steps.peak_mb, bare.peak_mb, 1, "MB");
    constexpr double AT_ONCE = 100;
    constexpr double A_FEW_SCREENFULS = 256 * 1024;
    return steps.open <= 2 * bare.open && steps.close <= 2 * bare.close + 50 && steps.end < AT_ONCE
        && steps.page < AT_ONCE && steps.key < AT_ONCE && steps.edit < AT_ONCE && steps.laid_out < A_FEW_SCREENFULS;
}

} // namespace

int main(int argc, char** argv)
{
    // The editor keeps its window's place in the settings: a folder of the
    // run's own keeps the user's untouched.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double lines_mb = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 50;
    const double line_mb = argc > 2 ? std::max(0.01, std::atof(argv[2])) : 2;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;

    QTemporaryDir work;
    const auto bytes = [](double mb) { return qsizetype(mb * (1 << 20)); };
    struct Input {
        QString file;
        QString title;
        QByteArray text;
        bool pager;
    };
    const QByteArray lines = lines_of(bytes(lines_mb));
    const Input inputs[] = {
        {QStringLiteral("lines.txt"), QStringLiteral("%1 MB of lines").arg(lines_mb), lines, true},
        // less shows it as it shows any text.
        {QStringLiteral("lines.py"), QStringLiteral("%1 MB of lines, coloured as Python").arg(lines_mb), lines,
         false},
        {QStringLiteral("line.json"), QStringLiteral("one line of %1 MB of JSON without a blank").arg(line_mb),
         minified_line(bytes(line_mb)), true},
    };

    TerminalSession session(nullptr, work.path());
    // Once on a small file first: the first window of a kind pays for
    // style sheets and fonts.
    {
        const QString small = work.path() + QStringLiteral("/small.txt");
        QFile file(small);
        if (!file.open(QIODevice::WriteOnly) || file.write(lines_of(1000)) < 0)
            return 1;
        file.close();
        run_bare(small);
        run_command(session, QStringLiteral("nano"), QStringLiteral("small.txt"));
        run_command(session, QStringLiteral("less"), QStringLiteral("small.txt"));
    }
    bool all_shown = true;
    bool goals = true;
    for (const Input& input : inputs) {
        const QString path = work.path() + QLatin1Char('/') + input.file;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input.text) != input.text.size())
            return 1;
        file.close();

        Steps bare = Steps::none();
        Steps nano = bare;
        Steps less = bare;
        for (int run = 0; run < runs; ++run) {
            bare.keep_best(run_bare(path));
            nano.keep_best(run_command(session, QStringLiteral("nano"), input.file));
            if (input.pager)
                less.keep_best(run_command(session, QStringLiteral("less"), input.file));
        }
        std::printf("%s, best of %d\n", qPrintable(input.title), runs);
        goals = print_steps("nano", nano, bare) && goals;
        if (input.pager)
            goals = print_steps("less", less, bare) && goals;
        all_shown = all_shown && nano.end_shown && less.end_shown;
    }
    std::printf("%s (open <= 2 x bare; end, page, key, edit < 100 ms; close <= 2 x bare + 50 ms; laid out < 256 K)\n",
                goals ? "goals met" : "GOAL MISSED");
    return all_shown ? 0 : 1;
}
