/*
 * Checks that WPDListThread turns the output of a PowerShell listing script into one signal,
 * either results_ready with a list or error_occurred with a text, and into none once it is
 * stopped. A fake PowerShell supplies the output, the error text and the delays, and keeps the
 * scripts it was given. The recorders are connected before start(), and the event loop runs
 * briefly after the thread has ended, so that late or doubled signals are counted as well.
 */
#include "devices/wpd_list_thread.h"

#include "fake_powershell.h"
#include "log_capture.h"
#include "process_state.h"
#include "received_signals.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QJsonDocument>

class TestWpdListThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_become_one_signal_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QString>("error");    // error_occurred's text, or empty
        QTest::addColumn<QByteArray>("items"); // results_ready's list as JSON
        QTest::addColumn<QString>("logged");
        // A line break alone counts as empty output, and that is an empty folder and not an error.
        QTest::newRow("empty folder") << QByteArray("\r\n") << QByteArray() << QString() << QByteArray("[]")
                                      << QStringLiteral("DEBUG: WPDListThread: PowerShell returned empty output. Emitting empty list.");
        // The expected keys are in alphabetical order, unlike in the input, because Qt's JSON
        // objects and variant maps sort them. The comparison is of text, so a new row has to be
        // written that way too.
        QTest::newRow("two entries")
            << QByteArray(R"([{"Name":"DCIM","IsFolder":true,"Size":0},{"Name":"a.jpg","Date":""}])") << QByteArray()
            << QString() << QByteArray(R"([{"IsFolder":true,"Name":"DCIM","Size":0},{"Date":"","Name":"a.jpg"}])")
            << QStringLiteral("DEBUG: WPDListThread: Successfully parsed 2 items from JSON.");
        // PowerShell's JSON conversion writes a single object without brackets, so a folder with
        // one entry has to be wrapped into a list.
        QTest::newRow("one entry is a list of one")
            << QByteArray(R"({"Name":"only.txt","Size":5})") << QByteArray() << QString()
            << QByteArray(R"([{"Name":"only.txt","Size":5}])")
            << QStringLiteral("DEBUG: WPDListThread: Successfully parsed 1 items from JSON.");
        // The leading ERROR: marks a failure reported by the script. It stays in the text passed
        // on, while the line break at the end is cut off.
        QTest::newRow("script error")
            << QByteArray("ERROR: Path part not found: 'Gone' in 'This PC'\r\n") << QByteArray()
            << QStringLiteral("ERROR: Path part not found: 'Gone' in 'This PC'") << QByteArray()
            << QStringLiteral("ERROR: WPDListThread: PowerShell script returned an error: ERROR: Path part not found");
        // Output that can't be parsed is logged as an error, but the receiver gets an empty list
        // and no error_occurred.
        QTest::newRow("not json") << QByteArray("Exception calling ParseName") << QByteArray() << QString()
                                  << QByteArray("[]")
                                  << QStringLiteral("ERROR: WPDListThread: JSON decode error: ");
        // Text on standard error doesn't spoil a good answer; it only adds a warning to the log.
        QTest::newRow("standard error is logged")
            << QByteArray("[]") << QByteArray("a warning\r\n") << QString() << QByteArray("[]")
            << QStringLiteral("WARNING: WPDListThread: PowerShell stderr:\na warning");
        // The byte 0xff can't occur in UTF-8. The whole answer is refused rather than passed on
        // with a replaced character in a file name.
        QTest::newRow("undecodable") << QByteArray("[{\"Name\":\"\xff\"}]") << QByteArray()
                                     << QStringLiteral("The answer of powershell is not valid text in the system's encoding.")
                                     << QByteArray()
                                     << QStringLiteral("ERROR: WPDListThread: Exception during run: The answer of powershell");
    }

    void answers_become_one_signal()
    {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(QString, error);
        QFETCH(QByteArray, items);
        QFETCH(QString, logged);
        FakePowershell powershell;
        powershell.answer(QStringLiteral("listing"), out);
        powershell.error_text(QStringLiteral("listing"), err);
        LogCapture log;

        WPDListThread thread(QStringLiteral("wpd://Phone/Internal storage"));
        ReceivedSignals results(&thread, &WPDListThread::results_ready);
        ReceivedSignals errors(&thread, &WPDListThread::error_occurred);
        thread.start();
        // Blocks without running the event loop; the short qWait() after it handles what the
        // thread has left in this thread's queue.
        QVERIFY(thread.wait(10000));
        QTest::qWait(20);
        // Counting both signals together rules out a result followed by an error as well as
        // silence.
        QCOMPARE(results.count() + errors.count(), 1);
        if (error.isEmpty()) {
            QCOMPARE(results.count(), 1);
            QCOMPARE(QJsonDocument::fromVariant(results.at(0).at(0)).toJson(QJsonDocument::Compact), items);
        } else {
            QCOMPARE(errors.at(0).at(0).toString(), error);
        }
        QVERIFY2(log.contains(logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
        // The space in the folder's name reaches the script unchanged inside the quotes.
        QVERIFY(powershell.script(QStringLiteral("listing"), 1).contains(QStringLiteral("$path = \"Phone\\Internal storage\"")));
    }

    void without_powershell_the_listing_fails()
    {
        // Leaves nothing to be found on PATH, so the thread has to report the missing program
        // itself instead of ending silently.
        EmptyPath nothing;
        WPDListThread thread(QStringLiteral("wpd://Phone"));
        ReceivedSignals errors(&thread, &WPDListThread::error_occurred);
        thread.start();
        QVERIFY(errors.wait());
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No program named powershell was found on PATH."));
    }

    void a_stopped_listing_ends_its_script_and_says_nothing()
    {
        FakePowershell powershell;
        powershell.delay(QStringLiteral("listing"), 30);
        powershell.answer(QStringLiteral("listing"), "[]");
        WPDListThread thread(QStringLiteral("wpd://Phone"));
        ReceivedSignals results(&thread, &WPDListThread::results_ready);
        ReceivedSignals errors(&thread, &WPDListThread::error_occurred);
        thread.start();
        QDeadlineTimer deadline(5000);
        // The process id is 0 until the script has reached its delay. Stopping earlier would test
        // a start that is called off, which is the separate case further down.
        while (powershell.delay_pid(QStringLiteral("listing"), 1) == 0 && !deadline.hasExpired())
            QTest::qWait(10);
        QElapsedTimer clock;
        clock.start();
        thread.stop();
        QVERIFY(thread.wait(5000));
        // Well under the script's delay: stop() has to end the script and not wait for it.
        QVERIFY(clock.elapsed() < 5000);
        QTest::qWait(100);
        QCOMPARE(results.count() + errors.count(), 0);
        // The thread's end alone would not show this: a script left running in the background
        // would go unnoticed.
        QVERIFY(process_ended(powershell.delay_pid(QStringLiteral("listing"), 1)));

        // Stopped before it began: PowerShell is never started.
        WPDListThread early(QStringLiteral("wpd://Phone"));
        // A stop() before start() has to be remembered by the thread. The count stays at 1, which
        // is the call made by the first thread.
        early.stop();
        early.start();
        QVERIFY(early.wait(5000));
        QCOMPARE(powershell.calls(QStringLiteral("listing")), 1);
    }
};

DIRSCOPE_TEST_MAIN(TestWpdListThread)
#include "tst_wpd_list_thread.moc"
