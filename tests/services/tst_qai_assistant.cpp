/*
 * Tests the assistant from the inside out: the worker that runs one request in a thread, the
 * dialog that shows the talk and keeps the session, and the manager that ties the dialog to the
 * state of the connection. A text typed into the dialog goes, with the context a callback
 * supplies, to a worker, which calls resolve() on the client; the answer returns through the event
 * loop, is logged and may be handed to the pipeline callback. Scripted answers stand in for the
 * service in the worker's and dialog's plain cases, and local HTTP and WebSocket servers where
 * timing or a real connection matters.
 */
#include "http_test_server.h"
#include "log_capture.h"
#include "services/assistant/qai_assistant_manager.h"
#include "services/assistant/qai_dialog.h"
#include "services/assistant/qai_worker.h"
#include "services/assistant/quillbarrow_client.h"
#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTextEdit>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <stdexcept>

namespace {

// QJsonDocument reads only an object or an array at the top, so the text is wrapped in brackets
// and taken out again; that way "5" or "null" can be given too. An empty or broken text gives an
// undefined value.
QJsonValue json(const QByteArray& text)
{
    return QJsonDocument::fromJson("[" + text + "]").array().first();
}

// Replaces the client's printer with one that does nothing, which keeps its messages out of the
// test's output.
void quiet(QuillbarrowClient& client)
{
    client.printer = [](const QString&) {};
}

// A client whose answers the test scripts: each resolve takes the next
// reply (or raises), and every call is recorded.
class ScriptedClient final : public QuillbarrowClient {
public:
    // With `raise` set, the value is ignored and resolve() throws instead.
    struct Reply {
        QJsonValue value;
        bool raise = false;
    };
    // Holds a copy of the state as it was at the call, so later changes by the caller do not show
    // in it.
    struct Call {
        QString text;
        QJsonObject state;
    };

    // The address and port only fill the constructor's arguments, as resolve() is answered here.
    ScriptedClient()
        : QuillbarrowClient(QStringLiteral("A"), QStringLiteral("127.0.0.1"), 1, false)
    {
        quiet(*this);
    }

    QJsonValue resolve(const QString& user_input, QJsonObject& current_state) override
    {
        // A worker calls this from its own thread while the test adds replies and reads the calls,
        // so both lists are touched under the lock alone.
        const QMutexLocker lock(&m_mutex);
        // Recorded before the reply is looked at, so a call that ends in an exception is counted
        // as well.
        m_calls.append({user_input, current_state});
        // With no reply left the value is null, which is not an object, so an unexpected extra
        // request ends in an error and not in a believable answer.
        const Reply reply = m_replies.isEmpty() ? Reply{} : m_replies.takeFirst();
        // The lock is released as the exception leaves the function.
        if (reply.raise)
            throw std::runtime_error("resolver broke");
        return reply.value;
    }

    void add(const QByteArray& answer) { add_reply({json(answer), false}); }
    void add_reply(const Reply& reply)
    {
        const QMutexLocker lock(&m_mutex);
        m_replies.append(reply);
    }
    // Returns a copy made under the lock; a reference could be read while a worker appends.
    QList<Call> calls() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_calls;
    }

private:
    // Mutable so that calls(), which is const, can lock it.
    mutable QMutex m_mutex;
    QList<Reply> m_replies;
    QList<Call> m_calls;
};

// A dialog over a scripted client with callbacks that record their calls.
struct DialogFixture {
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    QList<bool> context_flags;
    QList<QJsonValue> pipelines;
    // This flag and the next are read when a callback runs, not when it is made, so a test can set
    // them after building the fixture.
    bool context_fails = false;
    bool pipeline_fails = false;
    // Declared last and so destroyed first. The callbacks given to the dialog write to the members
    // above through `this`, which have to outlive it.
    std::unique_ptr<QAIDialog> dialog;

    explicit DialogFixture(bool with_pipeline_callback = true)
    {
        // Left empty when no callback is wanted, which is a case of its own for the dialog.
        QAIDialog::PipelineCallback on_pipeline;
        if (with_pipeline_callback) {
            on_pipeline = [this](const QJsonValue& pipeline) {
                // Noted before the throw, so a test can tell a pipeline that failed from one that
                // was not handed over.
                pipelines.append(pipeline);
                if (pipeline_fails)
                    throw std::runtime_error("pipeline broke");
            };
        }
        dialog = std::make_unique<QAIDialog>(
            client,
            [this](bool include_text) {
                context_flags.append(include_text);
                if (context_fails)
                    throw std::runtime_error("no context");
                // The session id here is a decoy: the dialog must put its own in its place.
                return QJsonObject{{QStringLiteral("current_path"), QStringLiteral("/here")},
                                   {QStringLiteral("session_id"), QStringLiteral("from the callback")}};
            },
            on_pipeline);
    }

    // Types `text`, sends it and waits until the dialog is ready again.
    bool send(const QString& text)
    {
        dialog->input_field->setText(text);
        // Return is handled within this call, and the field is already locked when it comes back.
        // The wait that follows thus does not mistake the state before the send for the end.
        QTest::keyClick(dialog->input_field, Qt::Key_Return);
        // Runs the event loop, through which the worker's result arrives, and gives up with false
        // after 5 seconds. A send that starts nothing returns true at once, as the field was not
        // locked.
        return QTest::qWaitFor([this] { return dialog->input_field->isEnabled(); }, 5000);
    }

    // Gives one entry for each message, provided that no message has a line end in it.
    QStringList log_lines() const { return dialog->chat_display->toPlainText().split(QLatin1Char('\n')); }
};

const QString GREETING = QStringLiteral("QAI: Hello! I can help you draw. Describe what you want.");

} // namespace

class TestQaiAssistant : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---------------------------------------------------------------- worker

    void worker_reports_one_signal_data()
    {
        // An empty error column means that the answer must arrive through `finished`; otherwise
        // `error` must carry exactly this text.
        QTest::addColumn<bool>("raise");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("answer") << false << QByteArray("{\"response_text\": \"ok\"}") << QString();
        QTest::newRow("raises") << true << QByteArray() << "resolver broke";
        // Valid JSON of the wrong kind. The worker turns it into an error, so those who listen to
        // `finished` can count on an object.
        QTest::newRow("not an object") << false << QByteArray("[1]")
                                       << "The orchestrator's answer is not a JSON object.";
    }

    void worker_reports_one_signal()
    {
        QFETCH(bool, raise);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        auto client = std::make_shared<ScriptedClient>();
        client->add_reply({raise ? QJsonValue() : json(answer), raise});
        QAIWorker worker(client, QStringLiteral("do it"), QJsonObject{{QStringLiteral("k"), 1}});
        // The spies record in the thread that emits, so the counts are right after wait() without
        // running the event loop here.
        QSignalSpy finished(&worker, &QAIWorker::finished);
        QSignalSpy failed(&worker, &QAIWorker::error);
        worker.start();
        // Once the thread has ended, no further signal can come, which is what makes the counts of
        // 1 and 0 below final.
        QVERIFY(worker.wait(5000));
        QCOMPARE(client->calls().size(), 1);
        QCOMPARE(client->calls().first().text, QStringLiteral("do it"));
        QCOMPARE(client->calls().first().state, (QJsonObject{{QStringLiteral("k"), 1}}));
        if (error.isEmpty()) {
            QCOMPARE(finished.size(), 1);
            QCOMPARE(failed.size(), 0);
            QCOMPARE(finished.first().first().toJsonObject(), json(answer).toObject());
        } else {
            QCOMPARE(finished.size(), 0);
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first().first().toString(), error);
        }
    }

    void worker_outlives_stopped_client()
    {
        // A slow service: the request is under way when the client stops.
        HttpTestServer server;
        HttpTestServer::Answer slow;
        slow.status = 500;
        slow.body = "{}";
        // Long enough for the test to stop the client while the request is still open.
        slow.delay_ms = 500;
        server.set_answer(QStringLiteral("/resolve"), slow);
        auto client = std::make_shared<QuillbarrowClient>(QStringLiteral("A"), QStringLiteral("127.0.0.1"),
                                                          server.port(), false);
        quiet(*client);
        client->start();
        auto* worker = new QAIWorker(client, QStringLiteral("slow"), {});
        // Nothing here deletes the worker; it takes itself away when its thread is done, so the
        // pointer must not be used after that.
        worker->delete_when_finished();
        QSignalSpy finished(worker, &QAIWorker::finished);
        worker->start();
        // Waits for the service to see the request. Stopping earlier would test a request that was
        // never sent.
        QTRY_VERIFY(server.requests.contains(QStringLiteral("/resolve")));
        client->stop();
        // The spy keeps copies of the signal's arguments, so they can be read even when the worker
        // is already gone.
        QTRY_COMPARE(finished.size(), 1);
        // The failure record of a status of 500 arrives like any answer.
        const QJsonObject record = finished.first().first().toJsonObject();
        QCOMPARE(record.value(QStringLiteral("response_text")).toString(), QStringLiteral("Connection error."));
        // The pipeline is there as an empty list and not left out, so it counts as a pipeline with
        // no steps.
        QCOMPARE(record.value(QStringLiteral("pipeline")), QJsonValue(QJsonArray()));
    }

    // ---------------------------------------------------------------- dialog

    void dialog_starts_ready_with_greeting()
    {
        DialogFixture f;
        QCOMPARE(f.dialog->windowTitle(), QStringLiteral("QAI Assistant"));
        QCOMPARE(f.dialog->size(), QSize(400, 600));
        // Making the dialog does not show it; that is left to whoever opens it.
        QVERIFY(f.dialog->isHidden());
        QCOMPARE(f.log_lines(), QStringList{GREETING});
        // The pattern is a random UUID, version 4, without braces: the third group starts with 4
        // and the fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(f.dialog->session_id)
                    .hasMatch());
        QVERIFY(f.dialog->chk_include_text->isChecked());
        // The wastebasket sign followed by U+FE0F, which asks for its emoji form.
        QCOMPARE(f.dialog->btn_clear->text(), QStringLiteral("\U0001F5D1\uFE0F"));
        QCOMPARE(f.dialog->input_field->placeholderText(), QStringLiteral("Type your request..."));
    }

    void blank_input_sends_nothing()
    {
        DialogFixture f;
        f.dialog->input_field->setText(QStringLiteral("   "));
        // Tries both ways of sending, the Return key and the button; each has to turn the blanks
        // down.
        QTest::keyClick(f.dialog->input_field, Qt::Key_Return);
        f.dialog->send_btn->click();
        QCOMPARE(f.dialog->input_field->text(), QStringLiteral("   "));
        QVERIFY(f.dialog->input_field->isEnabled());
        QCOMPARE(f.log_lines(), QStringList{GREETING});
        // The text is checked before the context is asked for, so a blank line costs nothing.
        QVERIFY(f.context_flags.isEmpty());
    }

    void request_goes_out_and_answer_comes_back()
    {
        DialogFixture f;
        f.client->add("{\"response_text\": \"Folder made.\", \"pipeline\": [{\"action\": \"go_up\"}]}");
        // Has to exist before the send, as it can hold only what is logged while it is there.
        LogCapture log;

        // The blanks around the word are cut off before it is shown, logged and sent.
        f.dialog->input_field->setText(QStringLiteral("  hello  "));
        QTest::keyClick(f.dialog->input_field, Qt::Key_Return);
        // Locked from the send until the answer is settled.
        QVERIFY(!f.dialog->input_field->isEnabled());
        QVERIFY(!f.dialog->send_btn->isEnabled());
        QVERIFY(!f.dialog->btn_clear->isEnabled());
        // The choice about the text stays open during a request; the other three controls are
        // locked.
        QVERIFY(f.dialog->chk_include_text->isEnabled());
        QVERIFY(f.dialog->input_field->text().isEmpty());
        QTRY_VERIFY(f.dialog->input_field->isEnabled());

        QCOMPARE(f.log_lines(), (QStringList{GREETING, QStringLiteral("You: hello"), QStringLiteral("QAI: Folder made.")}));
        // The box is ticked from the start, and its state is what the context callback receives.
        QCOMPARE(f.context_flags, QList<bool>{true});
        QCOMPARE(f.client->calls().size(), 1);
        QCOMPARE(f.client->calls().first().text, QStringLiteral("hello"));
        // The dialog's session id replaces one the context brought.
        QCOMPARE(f.client->calls().first().state,
                 (QJsonObject{{QStringLiteral("current_path"), QStringLiteral("/here")},
                              {QStringLiteral("session_id"), f.dialog->session_id}}));
        QCOMPARE(f.pipelines, QList<QJsonValue>{json("[{\"action\": \"go_up\"}]")});
        QVERIFY(log.contains(QStringLiteral("INFO: Sending QAI request: hello")));
        // The size counts the JSON text with a blank after each colon and comma, and not Qt's
        // compact form. The sample with an empty id has 43 characters and the id has 36, so the
        // log must say 79.
        QVERIFY(log.contains(QStringLiteral("INFO: Context payload size: ")
                             + QString::number(QStringLiteral("{\"current_path\": \"/here\", \"session_id\": \"\"}").size()
                                               + f.dialog->session_id.size())
                             + QStringLiteral(" chars.")));
        QVERIFY(log.contains(QStringLiteral("INFO: QAI Response: Folder made.")));

        // A second request of the same dialog keeps the session.
        f.client->add("{}");
        QVERIFY(f.send(QStringLiteral("again")));
        QCOMPARE(f.client->calls().at(1).state.value(QStringLiteral("session_id")).toString(), f.dialog->session_id);
        // An answer without a response_text is shown as "Done.".
        QCOMPARE(f.log_lines().last(), QStringLiteral("QAI: Done."));
    }

    void token_errors_rotate_session_once_data()
    {
        // `shown` lists what follows the user's own line in the log, and `requests` how many calls
        // the client must have seen: 2 when the session was changed and the text sent again, 1
        // when not.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("requests");
        const QString rotating = QStringLiteral("System: Context limit reached. Automatically rotating session and retrying...");
        // The words are matched without regard to case, as "LIMIT" shows.
        QTest::newRow("retry answered") << QByteArray("{\"response_text\": \"Token LIMIT exceeded\"}")
                                        << QByteArray("{\"response_text\": \"Fine now.\"}")
                                        << QStringList{rotating, QStringLiteral("QAI: Fine now.")} << 2;
        // The first answer is harmless in meaning but has the word "quota", and the match goes by
        // words. The second is turned down as well; the dialog then explains and stops, as a
        // further retry could go on for ever.
        QTest::newRow("retry rejected")
            << QByteArray("{\"response_text\": \"Your quota is fine\"}")
            << QByteArray("{\"response_text\": \"would exceed context window\"}")
            << QStringList{rotating, QStringLiteral("System: Error: The server rejected the request again. The "
                                                    "Quillbarrow Orchestrator is likely out of API quota, or its "
                                                    "internal prompt is too large.")}
            << 2;
        // Speaks of the context window too, but not in the wording that counts, so it is shown
        // like any other answer and the session stays.
        QTest::newRow("not the phrase") << QByteArray("{\"response_text\": \"Request exceeded the context window\"}")
                                        << QByteArray()
                                        << QStringList{QStringLiteral("QAI: Request exceeded the context window")} << 1;
    }

    void token_errors_rotate_session_once()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QStringList, shown);
        QFETCH(int, requests);
        DialogFixture f;
        f.client->add(first);
        // Left out of the script when the row expects one request; a second call would then get a
        // null reply and show as an error in the log.
        if (!second.isEmpty())
            f.client->add(second);
        const QString session_before = f.dialog->session_id;
        // Takes the choice away from its default, so the check of the flags shows that the retry
        // honours it too.
        f.dialog->chk_include_text->setChecked(false);

        QVERIFY(f.send(QStringLiteral("draw")));

        QCOMPARE(f.log_lines(), (QStringList{GREETING, QStringLiteral("You: draw")} + shown));
        const QList<ScriptedClient::Call> calls = f.client->calls();
        QCOMPARE(calls.size(), requests);
        // The round brackets build a list of `requests` times false. The context is collected anew
        // for each attempt and not kept from the first.
        QCOMPARE(f.context_flags, QList<bool>(requests, false));
        QCOMPARE(calls.first().state.value(QStringLiteral("session_id")).toString(), session_before);
        if (requests == 2) {
            // The field was emptied at the first send, so the dialog must have kept the text for
            // the retry.
            QCOMPARE(calls.at(1).text, QStringLiteral("draw"));
            // The new id has to be in place before the second request leaves, since the service
            // ties the full context to the old one.
            QVERIFY(f.dialog->session_id != session_before);
            QCOMPARE(calls.at(1).state.value(QStringLiteral("session_id")).toString(), f.dialog->session_id);
        } else {
            QCOMPARE(f.dialog->session_id, session_before);
        }
    }

    void answers_and_failures_shown_data()
    {
        // `answer` and `raise` script the client, the two `_fails` columns make a callback throw,
        // and `shown` and `pipelines` say what must come of it.
        QTest::addColumn<bool>("with_callback");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("raise");
        QTest::addColumn<bool>("context_fails");
        QTest::addColumn<bool>("pipeline_fails");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QList<QJsonValue>>("pipelines");
        // An empty list is still a pipeline and is handed on. The next row, with no such key at
        // all, must not lead to a call.
        QTest::newRow("empty pipeline handed on")
            << true << QByteArray("{\"pipeline\": []}") << false << false << false
            << QStringList{QStringLiteral("QAI: Done.")} << QList<QJsonValue>{QJsonArray()};
        QTest::newRow("no pipeline, no call")
            << true << QByteArray("{\"response_text\": \"Hi\"}") << false << false << false
            << QStringList{QStringLiteral("QAI: Hi")} << QList<QJsonValue>{};
        // A pipeline that nobody takes is dropped without a message, and the text is shown as
        // usual.
        QTest::newRow("no callback")
            << false << QByteArray("{\"response_text\": \"Hi\", \"pipeline\": [1]}") << false << false << false
            << QStringList{QStringLiteral("QAI: Hi")} << QList<QJsonValue>{};
        // The `error` entry does not change how the answer is treated: its text is shown and its
        // empty pipeline handed on.
        QTest::newRow("failure record")
            << true << QByteArray("{\"error\": \"refused\", \"pipeline\": [], \"response_text\": \"Connection error.\"}")
            << false << false << false << QStringList{QStringLiteral("QAI: Connection error.")}
            << QList<QJsonValue>{QJsonArray()};
        // The text is logged before the pipeline is handed over, so a failure there adds a line
        // and does not cost the user the answer.
        QTest::newRow("pipeline raises")
            << true << QByteArray("{\"response_text\": \"Hi\", \"pipeline\": [1]}") << false << false << true
            << QStringList{QStringLiteral("QAI: Hi"), QStringLiteral("System: Error processing response: pipeline broke")}
            << QList<QJsonValue>{json("[1]")};
        // The wrong type is found before anything is shown or handed on, so the pipeline of that
        // answer is not run.
        QTest::newRow("text not text")
            << true << QByteArray("{\"response_text\": 5, \"pipeline\": []}") << false << false << false
            << QStringList{QStringLiteral("System: Error processing response: the answer's response_text is not text")}
            << QList<QJsonValue>{};
        QTest::newRow("resolve raises") << true << QByteArray() << true << false << false
                                        << QStringList{QStringLiteral("System: Error: resolver broke")}
                                        << QList<QJsonValue>{};
        // The context is collected before a worker is made, so the scripted reply, undefined for
        // the empty text, is not used.
        QTest::newRow("context raises") << true << QByteArray() << false << true << false
                                        << QStringList{QStringLiteral("System: Error: no context")}
                                        << QList<QJsonValue>{};
    }

    void answers_and_failures_shown()
    {
        QFETCH(bool, with_callback);
        QFETCH(QByteArray, answer);
        QFETCH(bool, raise);
        QFETCH(bool, context_fails);
        QFETCH(bool, pipeline_fails);
        QFETCH(QStringList, shown);
        QFETCH(QList<QJsonValue>, pipelines);
        DialogFixture f(with_callback);
        f.context_fails = context_fails;
        f.pipeline_fails = pipeline_fails;
        f.client->add_reply({raise ? QJsonValue() : json(answer), raise});

        QVERIFY(f.send(QStringLiteral("go")));

        QCOMPARE(f.log_lines(), (QStringList{GREETING, QStringLiteral("You: go")} + shown));
        QCOMPARE(f.pipelines, pipelines);
        // The buttons are free again after every one of these endings; a path that forgot to
        // unlock them would leave the dialog useless.
        QVERIFY(f.dialog->send_btn->isEnabled());
        QVERIFY(f.dialog->btn_clear->isEnabled());
    }

    void messages_are_escaped_and_coloured()
    {
        DialogFixture f;
        // Characters with a meaning in HTML. Put into the log unescaped, the tags would vanish
        // from the plain text and make the word bold.
        f.dialog->append_message(QStringLiteral("QAI"), QStringLiteral("<b>bold</b> & 'quoted' \"text\""));
        f.dialog->append_message(QStringLiteral("System"), QStringLiteral("careful"));
        // Differs from "QAI" only in case, to show that senders are compared exactly and this one
        // is treated as any other.
        f.dialog->append_message(QStringLiteral("qai"), QStringLiteral("other sender"));
        // mid(1) skips the greeting, which the log starts with.
        QCOMPARE(f.log_lines().mid(1),
                 (QStringList{QStringLiteral("QAI: <b>bold</b> & 'quoted' \"text\""), QStringLiteral("System: careful"),
                              QStringLiteral("qai: other sender")}));
        const QString html = f.dialog->chat_display->toHtml();
        QVERIFY(html.contains(QLatin1String("color:#00bfff")));
        QVERIFY(html.contains(QLatin1String("color:#ff4444")));
        QVERIFY(html.contains(QLatin1String("color:#ffffff")));
        // Qt writes bold text as a span of weight 700. Such a span right before the word would
        // mean that the tag was obeyed.
        QVERIFY(!html.contains(QLatin1String("font-weight:700;\">bold")));
    }

    void clear_renews_session_and_log()
    {
        DialogFixture f;
        f.client->add("{\"response_text\": \"Hi\"}");
        QVERIFY(f.send(QStringLiteral("one")));
        const QString before = f.dialog->session_id;
        f.dialog->btn_clear->click();
        // The whole log is compared: the old talk is gone and the greeting has been written anew.
        QCOMPARE(f.log_lines(), QStringList{GREETING});
        QVERIFY(f.dialog->session_id != before);
    }

    void closing_only_hides()
    {
        DialogFixture f;
        f.dialog->show();
        // Waits until the window is on the screen, so that close() acts on a visible dialog and
        // the hidden state afterwards is its doing.
        QVERIFY(QTest::qWaitForWindowExposed(f.dialog.get()));
        f.dialog->append_message(QStringLiteral("You"), QStringLiteral("kept"));
        const QString session = f.dialog->session_id;
        f.dialog->close();
        QVERIFY(f.dialog->isHidden());
        QCOMPARE(f.log_lines().last(), QStringLiteral("You: kept"));
        // With the log and the session both kept, the talk goes on when the dialog is opened
        // again.
        QCOMPARE(f.dialog->session_id, session);
    }

    void dialog_going_away_abandons_its_request()
    {
        // A service that never answers: the request would wait 120 s.
        HttpTestServer server;
        HttpTestServer::Answer never;
        never.silent = true;
        server.set_answer(QStringLiteral("/resolve"), never);
        auto client = std::make_shared<QuillbarrowClient>(QStringLiteral("A"), QStringLiteral("127.0.0.1"),
                                                          server.port(), false);
        quiet(*client);
        auto dialog = std::make_unique<QAIDialog>(client, [](bool) { return QJsonObject(); }, nullptr);
        dialog->input_field->setText(QStringLiteral("wait"));
        dialog->send_message();
        QTRY_VERIFY(server.requests.contains(QStringLiteral("/resolve")));
        // A QPointer turns null when the worker is deleted, which is how its end can be seen from
        // here without owning it.
        const QPointer<QAIWorker> worker = dialog->worker;
        QVERIFY(worker && worker->isRunning());

        QElapsedTimer clock;
        clock.start();
        dialog.reset();
        // Far below the request's own limit, so the destructor cannot have waited for the answer.
        QVERIFY(clock.elapsed() < 2000);
        // The worker ended and goes away by itself; its client stays whole.
        QTRY_VERIFY(!worker);
        // The worker shares ownership of the client; this reads it once the worker and the dialog
        // have both let go.
        QCOMPARE(client->app_name, QStringLiteral("A"));
    }

    // ---------------------------------------------------------------- manager

    void manager_follows_the_channel()
    {
        QWebSocketServer service(QStringLiteral("orchestrator"), QWebSocketServer::NonSecureMode);
        // Port 0 lets the system pick a free one, which serverPort() then tells the client.
        QVERIFY(service.listen(QHostAddress::LocalHost, 0));
        QList<QWebSocket*> sockets;
        connect(&service, &QWebSocketServer::newConnection, this, [&] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QWebSocket* socket = service.nextPendingConnection()) {
                // The caller owns an accepted socket; it goes with the server.
                socket->setParent(&service);
                sockets.append(socket);
            }
        });
        auto client = std::make_shared<QuillbarrowClient>(QStringLiteral("Dirscope"), QStringLiteral("127.0.0.1"),
                                                          service.serverPort(), false);
        quiet(*client);
        // Longer than the test lasts, so no second connection comes up by itself and the count of
        // changes stays predictable.
        client->timing.retry_ms = 60000;

        QWidget window;
        QList<QJsonValue> pipelines;
        // Made without an owner of its own: the window is its parent and deletes it at the end of
        // the function.
        auto* manager = new QAIAssistantManager(
            QStringLiteral("Dirscope"), &window, [](bool) { return QJsonObject(); },
            [&](const QJsonValue& pipeline) { pipelines.append(pipeline); }, client);
        // Connected before the event loop runs again, so the first change of the connection is not
        // missed.
        QSignalSpy changes(manager, &QAIAssistantManager::connectionChanged);
        QCOMPARE(manager->parent(), &window);
        QCOMPARE(manager->client, client);
        QVERIFY(manager->dialog);
        QCOMPARE(manager->dialog->parent(), &window);
        QCOMPARE(manager->dialog->client, client);
        // Building the manager starts the client; the test has not called start() itself.
        QVERIFY(client->running());

        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toBool(), true);
        QVERIFY(manager->open_dialog());
        QVERIFY(manager->dialog->isVisible());
        // Asking again while the dialog is open is allowed and answers true as well.
        QVERIFY(manager->open_dialog());

        // The channel lost: false, and the open dialog stays open. The
        // service stops listening first, so the client's at-once reconnect
        // after a clean close finds nobody and waits out its long retry.
        service.close();
        sockets.last()->close();
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(changes.last().first().toBool(), false);
        QTRY_VERIFY(!client->connected());
        // The answer tells about the connection and not about the window, which is still visible
        // here.
        QVERIFY(!manager->open_dialog());
        QVERIFY(manager->dialog->isVisible());

        // Ends the client but leaves the dialog to the user, so a talk on the screen does not
        // vanish.
        manager->stop();
        QVERIFY(!client->running());
        QVERIFY(manager->dialog->isVisible());
    }

    void manager_without_connection_shows_nothing()
    {
        // Takes a free port and gives it back at once, which yields a number that nobody is
        // listening on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        auto client = std::make_shared<QuillbarrowClient>(QStringLiteral("Dirscope"), QStringLiteral("127.0.0.1"), port,
                                                          false);
        quiet(*client);
        QWidget window;
        auto* manager = new QAIAssistantManager(QStringLiteral("Dirscope"), &window,
                                                [](bool) { return QJsonObject(); }, nullptr, client);
        // Without a connection the answer is false and the dialog is not shown, so no one types
        // into a window that has no service behind it.
        QVERIFY(!manager->open_dialog());
        QVERIFY(manager->dialog->isHidden());
    }
};

DIRSCOPE_TEST_MAIN(TestQaiAssistant)
#include "tst_qai_assistant.moc"
