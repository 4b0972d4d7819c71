/*
 * Tests the update check as a whole, on its own thread against a local server, and the version
 * comparison by direct calls. run_check is the hub of the first kind: it starts a check, folds
 * whichever signal comes back into one string and returns it, so a test can compare a single text.
 * The table tests pair a _data slot with the slot that runs once for each row. The tests of
 * stopping, version order and address building go around run_check and call the code themselves.
 */
#include "http_test_server.h"
#include "log_capture.h"
#include "platform/release_platform.h"
#include "services/update_check_thread.h"
#include "services/version_file.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

// Used both to register the answer and to build the address of the check, so the two cannot drift
// apart.
const QString VERSION_PATH = QStringLiteral("/updates/terminal/version.json");

// The platform's entry with the given members, as JSON text.
QByteArray entry(const QByteArray& members)
{
    // The members are pasted in as raw JSON, so callers supply the quotes and commas. With no
    // members the platform's key holds an empty object, which is still valid JSON.
    return "{\"" + platform::release_platform().version_file_key.toUtf8() + "\": {" + members + "}}";
}

// What a check emitted: "available|VERSION|URL|NOTES", "up to date" or
// "error|MESSAGE".
QString run_check(const QString& url, const QString& current_version, int timeout_ms = 8000)
{
    UpdateCheckThread check(current_version, url);
    QString outcome;
    QObject::connect(&check, &UpdateCheckThread::update_available,
                     [&](const QString& version, const QString& target, const QString& notes) {
                         // The three-argument arg() fills all places in one pass, so notes that
                         // contain "%1" stay as they are. A missing address or missing notes show
                         // as an empty field, as in "available|1.2.0||".
                         outcome = QStringLiteral("available|%1|%2|%3").arg(version, target, notes);
                     });
    QObject::connect(&check, &UpdateCheckThread::up_to_date, [&] { outcome = QStringLiteral("up to date"); });
    QObject::connect(&check, &UpdateCheckThread::error,
                     [&](const QString& message) { outcome = QStringLiteral("error|") + message; });
    QSignalSpy finished(&check, &QThread::finished);
    check.start();
    // The timeout has to be longer than the check may take by itself. Ending the program here also
    // means that `check` is not destroyed while its thread still runs.
    if (!finished.wait(timeout_ms))
        qFatal("the check did not end");
    // The signals are queued to this thread; let them arrive.
    if (!QTest::qWaitFor([&] { return !outcome.isEmpty(); }, 2000))
        return QStringLiteral("no signal");
    return outcome;
}

} // namespace

// Qt Test runs the private slots as tests. The class has no fields: each test builds its own
// server and check, so none relies on what another left behind.
class TestUpdateCheckThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void version_file_outcomes_data()
    {
        // Names and types must match the QFETCH calls in version_file_outcomes, and each row
        // streams its values in this order. This is checked at run time, not by the compiler.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("newer, only a version") << entry("\"latest_version\": \"1.2.0\"") << "1.2"
                                               << "available|1.2.0||";
        // As text "0.23.10" sorts before "0.23.9", because '1' is below '9'. Part by part 10 beats
        // 9, so the update is offered.
        QTest::newRow("numeric, not textual")
            << entry("\"latest_version\": \"0.23.10\", \"url\": \"https://x.test/dl\", \"release_notes\": \"Fixes\"")
            << "0.23.9" << "available|0.23.10|https://x.test/dl|Fixes";
        QTest::newRow("same version") << entry("\"latest_version\": \"0.23.2\"") << "0.23.2" << "up to date";
        QTest::newRow("older version") << entry("\"latest_version\": \"0.22.0\"") << "0.23.2" << "up to date";
        // An entry without latest_version counts as 0.0.0, which is below 0.23.2.
        QTest::newRow("no version: 0.0.0 against 0.23.2") << entry("\"url\": \"https://x.test\"") << "0.23.2"
                                                          << "up to date";
        // The same 0.0.0 wins here: the first two parts tie and the third makes it the longer
        // version. A missing version therefore takes part in the comparison and does not end the
        // check.
        QTest::newRow("no version: 0.0.0 against 0.0") << entry("\"url\": \"https://x.test\"") << "0.0"
                                                       << "available|0.0.0|https://x.test|";
        // fallback_url stands beside the platform's entry, not inside it, so the body is put
        // together by hand. It is used when the entry has no url at all.
        QTest::newRow("fallback address")
            << QByteArray("{\"fallback_url\": \"https://x.test/fb\", \"")
                   + platform::release_platform().version_file_key.toUtf8()
                   + "\": {\"latest_version\": \"9.0\"}}"
            << "1.0" << "available|9.0|https://x.test/fb|";
        // Being present is what counts: an empty url still keeps the fallback out.
        QTest::newRow("empty address stays empty")
            << QByteArray("{\"fallback_url\": \"https://x.test/fb\", \"")
                   + platform::release_platform().version_file_key.toUtf8()
                   + "\": {\"latest_version\": \"9.0\", \"url\": \"\"}}"
            << "1.0" << "available|9.0||";
        QTest::newRow("no entry for this platform") << QByteArray("{\"other\": {\"latest_version\": \"9.0\"}}")
                                                    << "1.0" << "up to date";
        QTest::newRow("empty entry") << entry("") << "1.0" << "up to date";
        // "0-rc1" is not a number, and the version is rejected whole instead of being read as
        // 1.3.0.
        QTest::newRow("pre-release version") << entry("\"latest_version\": \"1.3.0-rc1\"") << "1.0"
                                             << "error|Parsing error: ";
        QTest::newRow("version that is no text") << entry("\"latest_version\": 2") << "1.0"
                                                 << "error|Parsing error: ";
        QTest::newRow("entry that is no object")
            << "{\"" + platform::release_platform().version_file_key.toUtf8() + "\": \"9.0\"}" << "1.0"
            << "error|Parsing error: ";
        QTest::newRow("JSON list") << QByteArray("[1, 2]") << "1.0" << "error|Parsing error: ";
        QTest::newRow("JSON number") << QByteArray("5") << "1.0" << "error|Parsing error: ";
        // From here on the body is not one JSON document, which is reported as a network error.
        // The rows above are well-formed JSON of the wrong shape or content and give a parsing
        // error.
        QTest::newRow("not JSON") << QByteArray("<html>Moved</html>") << "1.0" << "error|Network error: ";
        QTest::newRow("empty body") << QByteArray() << "1.0" << "error|Network error: ";
        QTest::newRow("two values") << QByteArray("1, 2") << "1.0" << "error|Network error: ";
    }

    void version_file_outcomes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, current);
        QFETCH(QString, outcome);
        HttpTestServer server;
        server.set_json(VERSION_PATH, body);
        const QString result = run_check(server.base_url() + VERSION_PATH, current);
        // An expected text ending in ": " is only a prefix, since the detail after it is not
        // pinned down. "available|9.0||" does not end that way and is compared whole.
        if (outcome.endsWith(QLatin1String(": ")))
            QVERIFY2(result.startsWith(outcome), qPrintable(result));
        else
            QCOMPARE(result, outcome);
        // Exactly one request: no retry, and the fallback address is reported but not fetched.
        QCOMPARE(server.requests, QStringList{VERSION_PATH});
    }

    void missing_entry_is_logged()
    {
        // Has to exist before the check runs to catch its line. The signal alone cannot tell a
        // missing entry from a current version, as both give "up to date".
        LogCapture log;
        HttpTestServer server;
        server.set_json(VERSION_PATH, "{}");
        QCOMPARE(run_check(server.base_url() + VERSION_PATH, QStringLiteral("1.0")), QStringLiteral("up to date"));
        QVERIFY(log.contains(QStringLiteral("INFO: Update check skipped: No configuration found for ")
                             + platform::release_platform().name + QLatin1Char('.')));
    }

    void server_status_other_than_200_names_the_address()
    {
        HttpTestServer server;
        // Nothing is registered for /gone, which is where the expected 404 comes from.
        server.set_answer(QStringLiteral("/old"), {302, {}, {"Location: /gone"}, false});
        const QString url = server.base_url() + QStringLiteral("/old");
        // The redirect is followed; the message names the address asked for.
        QCOMPARE(run_check(url, QStringLiteral("1.0")), QStringLiteral("error|Server returned HTTP 404 at ") + url);
        // Without this a check that ignored the redirect and got a 404 for /old itself would go
        // unnoticed.
        QCOMPARE(server.requests, (QStringList{"/old", "/gone"}));
    }

    void redirect_to_the_version_file()
    {
        HttpTestServer server;
        // The Location is a path without a host, so it has to be resolved against the address that
        // was asked.
        server.set_answer(QStringLiteral("/old"), {301, {}, {"Location: " + VERSION_PATH.toUtf8()}, false});
        server.set_json(VERSION_PATH, entry("\"latest_version\": \"2.0\""));
        QCOMPARE(run_check(server.base_url() + QStringLiteral("/old"), QStringLiteral("1.0")),
                 QStringLiteral("available|2.0||"));
    }

    void answer_that_does_not_unpack_names_a_reason()
    {
        HttpTestServer server;
        // The status is 200 and only the body contradicts its header, so the error can come from
        // unpacking alone.
        server.set_answer(VERSION_PATH, {200, "not gzip at all", {"Content-Encoding: gzip"}, false});
        QCOMPARE(run_check(server.base_url() + VERSION_PATH, QStringLiteral("1.0")),
                 QStringLiteral("error|Network error: Decompression failed: damaged gzip data"));
    }

    void unreachable_server_is_a_network_error()
    {
        // A port that was just free: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // Read before close(), because a server that is not listening reports port 0.
        const quint16 port = probe.serverPort();
        probe.close();
        const QString result =
            run_check(QStringLiteral("http://127.0.0.1:%1/version.json").arg(port), QStringLiteral("1.0"));
        QVERIFY2(result.startsWith(QLatin1String("error|Network error: ")), qPrintable(result));
    }

    void certificate_is_verified()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            QSKIP("openssl is needed to make a self-signed certificate");
        QTemporaryDir dir;
        const QString key_file = dir.filePath(QStringLiteral("key.pem"));
        const QString cert_file = dir.filePath(QStringLiteral("cert.pem"));
        QProcess make;
        // -nodes writes the key without a passphrase, so it can be loaded below without one.
        make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                             "/CN=127.0.0.1", "-keyout", key_file, "-out", cert_file});
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);

        QFile key_data(key_file);
        QFile cert_data(cert_file);
        QVERIFY(key_data.open(QIODevice::ReadOnly) && cert_data.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The algorithm must agree with the rsa:2048 request above. Both constructors expect PEM
        // by default, which is what openssl wrote.
        tls.setPrivateKey(QSslKey(key_data.readAll(), QSsl::Rsa));
        tls.setLocalCertificate(QSslCertificate(cert_data.readAll()));
        // Lives in this thread and can answer only because run_check waits in an event loop
        // instead of blocking.
        QSslServer server;
        server.setSslConfiguration(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));

        // A server the system does not trust: the check refuses it.
        const QString result = run_check(
            QStringLiteral("https://127.0.0.1:%1/updates/terminal/version.json").arg(server.serverPort()),
            QStringLiteral("1.0"));
        QVERIFY2(result.startsWith(QLatin1String("error|Network error: ")), qPrintable(result));
        // The prefix alone would also fit a refused connection; "SSL" ties the failure to the TLS
        // handshake.
        QVERIFY2(result.contains(QLatin1String("SSL")), qPrintable(result));
    }

    void silent_server_times_out()
    {
        HttpTestServer server;
        server.set_answer(VERSION_PATH, {200, {}, {}, true});
        QElapsedTimer clock;
        clock.start();
        // Must stay above TIMEOUT_MS, or run_check would end the program before the check gives
        // up.
        const QString result = run_check(server.base_url() + VERSION_PATH, QStringLiteral("1.0"), 15000);
        QVERIFY2(result.startsWith(QLatin1String("error|Network error: ")), qPrintable(result));
        // The lower bound shows that the check really waited and did not fail early for another
        // reason.
        QVERIFY(clock.elapsed() >= UpdateCheckThread::TIMEOUT_MS - 500);
    }

    void stopping_ends_a_waiting_check_at_once()
    {
        HttpTestServer server;
        server.set_answer(VERSION_PATH, {200, {}, {}, true});
        auto* check = new UpdateCheckThread(QStringLiteral("1.0"), server.base_url() + VERSION_PATH);
        QSignalSpy errors(check, &UpdateCheckThread::error);
        check->start();
        // Once the request has arrived the check is waiting for its answer, the state in which the
        // stop is to be tested.
        QTRY_COMPARE(server.requests.size(), 1);
        QElapsedTimer clock;
        clock.start();
        check->stop_and_wait();
        // The thread must have ended when stop_and_wait returns; the delete below depends on it.
        QVERIFY(check->isFinished());
        QVERIFY(clock.elapsed() < 2000);
        // An error queued to this thread would show up only now, so the count is taken afterwards.
        QCoreApplication::processEvents();
        // Nobody hears from a check that was stopped.
        QCOMPARE(errors.size(), 0);
        delete check;
    }

    void version_order_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("longer is greater") << "1.2.0" << "1.2" << 1;
        QTest::newRow("numeric parts") << "0.23.10" << "0.23.9" << 1;
        QTest::newRow("equal") << "0.23.2" << "0.23.2" << 0;
        QTest::newRow("leading zeros") << "1.02" << "1.2" << 0;
        QTest::newRow("blanks and sign") << " 1 .+2" << "1.2" << 0;
        // 1_000 is read as 1000. Stopping at the underscore would give 1, which is below 999.
        QTest::newRow("underscore between digits") << "1_000.0" << "999.0" << 1;
        QTest::newRow("negative part") << "1.-1" << "1.0" << -1;
        // Both parts exceed the 64-bit limit of about 1.8e19, and the greater one is a digit
        // longer. Neither a 64-bit integer nor a plain text comparison would order them.
        QTest::newRow("beyond 64 bits") << "100000000000000000000000" << "99999999999999999999999" << 1;
    }

    void version_order()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const int result = version_file::compare_versions(a, b);
        // Only the sign counts: a result of 5 becomes 1 - 0 = 1, and -3 becomes 0 - 1 = -1.
        QCOMPARE((result > 0) - (result < 0), order);
    }

    void unreadable_versions_data()
    {
        QTest::addColumn<QString>("version");
        // An empty text is an error, unlike an absent latest_version, which counts as 0.0.0.
        QTest::newRow("empty") << "";
        QTest::newRow("empty part") << "1..2";
        QTest::newRow("suffix") << "1.2.0-beta";
        QTest::newRow("double underscore") << "1__0";
        QTest::newRow("trailing underscore") << "10_";
        QTest::newRow("sign alone") << "1.+";
    }

    void unreadable_versions()
    {
        QFETCH(QString, version);
        // "1.0" is readable, so the exception can only be due to the row's version.
        QVERIFY_THROWS_EXCEPTION(version_file::FormatError, version_file::compare_versions(version, "1.0"));
    }

    void version_address()
    {
        // The name is lowercased for the path, "Terminal" to "terminal", and the result ends in
        // VERSION_PATH.
        QCOMPARE(UpdateCheckThread::version_url_for(QStringLiteral("https://www.example.test"),
                                                    QStringLiteral("Terminal")),
                 QStringLiteral("https://www.example.test/updates/terminal/version.json"));
    }
};

// The class has Q_OBJECT in a .cpp file, so moc's output must be included below for it to link.
DIRSCOPE_TEST_MAIN(TestUpdateCheckThread)
#include "tst_update_check_thread.moc"
