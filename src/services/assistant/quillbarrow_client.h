#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace assistant_detail {
class Channel;
struct ClientState;
} // namespace assistant_detail

// The program's link to the maker's orchestrator service, over two channels:
//
// - a WebSocket channel to uri (".../ws/" + app_name), kept open by a thread
//   of its own with an event loop: a heartbeat {"type": "heartbeat"} as soon
//   as it opens and every 10 s, queued values sent within about 0.1 s,
//   incoming JSON handed to the command callback, and a new attempt at once
//   after a close or 5 s after a failure;
// - resolve: one blocking HTTP POST of the user's request and the file
//   manager's state to api_url + "/resolve", answered with the service's
//   JSON (a reply text and a pipeline of actions).
//
// With `secure` both use TLS ("wss", "https") and verify the server's
// certificate and host name. Each line the client prints starts with
// "[" app_name "] ".
class QuillbarrowClient {
public:
    static constexpr char DEFAULT_HOST[] = "localhost";
    static constexpr int DEFAULT_PORT = 7800;

    explicit QuillbarrowClient(const QString& app_name, const QString& host = QString::fromLatin1(DEFAULT_HOST),
                               int port = DEFAULT_PORT, bool secure = true);
    // Ends the channel's thread: the hooks and the callback are dropped
    // first, then the connection is closed and the thread waited for
    // (a few seconds at most; a thread that does not end by then is left to
    // end on its own, holding nothing of this object).
    virtual ~QuillbarrowClient();

    QuillbarrowClient(const QuillbarrowClient&) = delete;
    QuillbarrowClient& operator=(const QuillbarrowClient&) = delete;

    const QString app_name;
    const bool secure;
    const QString protocol_ws;
    const QString protocol_http;
    // protocol_ws "://" host ":" port "/ws/" app_name, the name unescaped.
    const QString uri;
    // protocol_http "://" host ":" port, without a final "/".
    const QString api_url;

    // Called without arguments on the channel's thread after each
    // successful connect, and once when that connection ends. Set them
    // before start, which takes them over.
    std::function<void()> on_connect;
    std::function<void()> on_disconnect;

    // Where the printed lines go, one call per line, from any of the
    // client's threads: standard output unless replaced before start.
    std::function<void(const QString& line)> printer;

    // The channel's pace. Tests shorten it before start.
    struct Timing {
        int heartbeat_ms = 10000;
        int send_poll_ms = 100;
        int retry_ms = 5000;
        // How long opening a connection may take before it counts as failed.
        int open_timeout_ms = 10000;
    };
    Timing timing;

    // Time-out of a resolve request, on connecting and between two reads.
    static constexpr int RESOLVE_TIMEOUT_MS = 120000;

    // True from just after a connection opens until it ends.
    bool connected() const;
    bool running() const;

    // Starts the channel's thread, which connects and keeps reconnecting
    // while running. Returns at once. Call it once.
    void start();
    // Clears `running` and returns at once. The channel notices it at its
    // next step: a retry wait ends without a new attempt, the heartbeat
    // stops at its next turn, and an open connection is closed when the
    // next message arrives or the service closes it.
    void stop();

    // Posts `user_input` with `current_state` (whose "app_name" is set to
    // this client's, in the caller's object) and blocks until the answer.
    // The decoded answer is returned as it is; a failure of the connection,
    // of TLS, a status of 400 or more or an answer that is not JSON gives
    // {"error": text, "pipeline": [], "response_text": "Connection error."}
    // and a printed "Resolution failed: " line. A request whose thread is
    // asked to stop (QThread::requestInterruption) is abandoned as a
    // failure. Never call it on the GUI thread.
    virtual QJsonValue resolve(const QString& user_input, QJsonObject& current_state);
    // Without a state of the caller's: "current_state" holds only "app_name".
    QJsonValue resolve(const QString& user_input);

    // Drops the hooks and the command callback; returns once a call of one
    // of them in progress has ended. Safe from any thread. A hook must
    // therefore never wait for the thread that drops them.
    void clear_hooks();

    // Queues `data` for the channel; sent while a connection is open, in
    // queue order, also after a reconnection. Safe from any thread.
    void send_message(const QJsonValue& data);

    // Receives every decoded incoming message, on the channel's thread.
    // A callback that throws ends the connection like an undecodable
    // message does.
    void set_command_callback(std::function<void(const QJsonValue&)> callback);

private:
    void print(const QString& text) const;

    std::shared_ptr<assistant_detail::ClientState> m_state;
    QThread* m_thread = nullptr;
    assistant_detail::Channel* m_channel = nullptr;
};
