/*
 * Drives the About box and the update check it starts, with a local HTTP server in place of the
 * site and a fake prompter in place of the user. The check runs on a thread of its own and its
 * result arrives in a label and a button of the box, so the tests read these inside the prompter's
 * dialog callback, while the box still exists. What the callback saw is kept in local variables
 * and compared once the box has closed.
 */
#include "common/app_identity.h"
#include "fake_prompter.h"
#include "http_test_server.h"
#include "log_capture.h"
#include "opened_urls.h"
#include "platform/release_platform.h"
#include "services/update_check_thread.h"
#include "test_env.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace {

const QString VERSION_PATH = QStringLiteral("/updates/dirscope/version.json");

// Wraps the members in an object under the running platform's key, as in {"key":
// {"latest_version": "9.0.0"}}, so the same rows serve whichever platform runs them.
QByteArray version_file(const QByteArray& members)
{
    return "{\"" + platform::release_platform().version_file_key.toUtf8() + "\": {" + members + "}}";
}

} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no stored setting passes
    // from one window to the next.
    void init()
    {
        std::unique_ptr<QSettings> settings(fm_settings::open());
        settings->clear();
    }

    void outcomes_of_the_check_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("button");
        QTest::newRow("newer version")
            << version_file("\"latest_version\": \"9.0.0\", \"url\": \"https://example.test/get\"")
            << "Version 9.0.0 is available!" << "color: #4CAF50; font-weight: bold; margin-top: 10px;" << true;
        // Built from the program's own version, so the row still holds when that version changes.
        QTest::newRow("same version") << version_file("\"latest_version\": \"" + QByteArray(dirscope::APP_VERSION)
                                                      + "\"")
                                      << "You are on the latest version." << "color: #aaa; margin-top: 10px;"
                                      << false;
        // Well-formed JSON, but an array where an object is expected: the one row that must log a
        // parsing error.
        QTest::newRow("JSON of the wrong shape") << QByteArray("[]") << "Could not check for updates."
                                                 << "color: #d32f2f; margin-top: 10px;" << false;
    }

    void outcomes_of_the_check()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(QString, style);
        QFETCH(bool, button);
        HttpTestServer server;
        server.set_json(VERSION_PATH, body);
        OpenedUrls opened;
        DirscopeApp window(server.base_url());
        LogCapture log;
        FakePrompter prompter;
        QString shown;
        QString shown_style;
        bool visible = false;
        prompter.on_dialog = [&](QDialog& dialog) {
            // qWaitFor runs the event loop, without which the thread's result could not reach the
            // label. On a timeout the strings stay empty and the comparisons below fail.
            const bool changed = QTest::qWaitFor(
                [&] { return window.update_status_label->text() != QLatin1String("Checking for updates..."); },
                8000);
            if (changed) {
                shown = window.update_status_label->text();
                shown_style = window.update_status_label->styleSheet();
                // isVisibleTo asks whether the button would show if the dialog did, so the answer
                // does not depend on the dialog being on the screen.
                visible = window.btn_store_update->isVisibleTo(&dialog);
                if (visible)
                    window.btn_store_update->click();
            }
            return int(QDialog::Accepted);
        };
        window.btn_about->click();

        QCOMPARE(prompter.dialog_titles, QStringList{"About Dirscope"});
        QCOMPARE(shown, status);
        QCOMPARE(shown_style, style);
        QCOMPARE(visible, button);
        QCOMPARE(opened.urls.size(), button ? 1 : 0);
        QCOMPARE(log.count(QStringLiteral("WARNING: Update check failed: Parsing error: ")),
                 body == "[]" ? 1 : 0);
        QCOMPARE(server.requests, QStringList{VERSION_PATH});
    }

    void box_text_names_the_site_without_its_scheme()
    {
        DirscopeApp window(QStringLiteral("https://www.example.test"));
        FakePrompter prompter;
        QString html;
        prompter.on_dialog = [&](QDialog& dialog) {
            // Picks out the text label by its opening heading; with no match html stays empty and
            // the checks below fail.
            for (const QLabel* label : dialog.findChildren<QLabel*>()) {
                if (label->text().startsWith(QLatin1String("<h3>Dirscope</h3>")))
                    html = label->text();
            }
            return int(QDialog::Accepted);
        };
        window.show_about_dialog();
        QVERIFY(html.contains(QLatin1String("Version ") + QLatin1String(dirscope::APP_VERSION)));
        QVERIFY(html.contains(QLatin1String("<a href='https://www.example.test' style='color: #00BFFF;'>"
                                            "www.example.test</a>")));
    }

    void closing_the_window_while_checks_wait()
    {
        HttpTestServer server;
        server.set_answer(VERSION_PATH, {200, {}, {}, true});
        FakePrompter prompter;
        QElapsedTimer clock;
        {
            DirscopeApp window(server.base_url());
            prompter.on_dialog = [](QDialog&) { return int(QDialog::Rejected); };
            window.show_about_dialog();
            window.show_about_dialog();
            // Both requests must have reached the server before the window goes, so that two
            // checks are really under way when it closes.
            QTRY_COMPARE(server.requests.size(), 2);
            // The closed boxes are gone; the checks still wait.
            QTRY_VERIFY(window.update_status_label.isNull());
            QVERIFY(window.update_thread && window.update_thread->isRunning());
            // Started as the last step of the block, so that it times the window's destruction and
            // not the waiting above.
            clock.start();
        }
        // The window stopped both checks on its way out, without waiting out
        // their time limits.
        QVERIFY(clock.elapsed() < UpdateCheckThread::TIMEOUT_MS);
    }
};

DIRSCOPE_TEST_MAIN(TestAboutBox)
#include "tst_about_box.moc"
