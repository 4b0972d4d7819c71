// Quitting the application while a session waits for an outside program.
// A test program of its own: once the application has been told to quit,
// no later wait in this process would run.

#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

namespace {

bool sleep_left(const QString& marker)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().replace('\0', ' ').contains(marker.toUtf8()))
            continue;
        QFile stat("/proc/" + pid + "/stat");
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            if (text.mid(text.lastIndexOf(')') + 2, 1) != "Z")
                return true;
        }
    }
    return false;
}

} // namespace

class TestQuitWhileRunning : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quitting_ends_the_program_and_the_line()
    {
        const QString marker = QStringLiteral("sleep 39.%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
        TempTree tree;
        QWidget window;
        auto* session = new TerminalSession(nullptr, tree.root(), &window);
        add_test_commands(*session);
        // The line runs inside the application's own event loop, as a typed
        // line does; the quit arrives while it waits for the program.
        QElapsedTimer since_quit;
        qint64 returned_after = -1;
        QTimer::singleShot(0, session, [&] {
            session->execute_command_line(marker + "; say after > after.txt", false);
            returned_after = since_quit.isValid() ? since_quit.elapsed() : -1;
        });
        QTimer::singleShot(300, session, [&] {
            since_quit.start();
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        QVERIFY(since_quit.isValid());
        QVERIFY2(returned_after >= 0 && returned_after < 1000, qPrintable(QString::number(returned_after)));
        QVERIFY(!tree.exists("after.txt"));
        QVERIFY(!session->is_busy());
        QElapsedTimer gone;
        gone.start();
        while (sleep_left(marker) && gone.elapsed() < 1000)
            QCoreApplication::processEvents();
        QVERIFY(!sleep_left(marker));
    }
};

DIRSCOPE_TEST_MAIN(TestQuitWhileRunning)
#include "tst_quit_while_running.moc"
