#pragma once

#include <QString>

#include <memory>

// The program's one process-wide logger. Every subsystem logs through the
// free functions below; the main window decides at start where records go.
namespace dlog {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR" or "CRITICAL".
QString level_name(Level level);

struct Record {
    Level level;
    QString message;
};

class Handler {
public:
    virtual ~Handler() = default;
    virtual void emit_record(const Record& record) = 0;
};

// Writes "2026-01-02 13:04:05,123 - LEVEL - message" lines to a file, UTF-8.
// Both handlers write a name in a message as the bytes it stands for
// (fsops::encode_text), never as Qt's "?" for a byte that is not UTF-8.
// The file is emptied when the handler opens it.
class FileHandler final : public Handler {
public:
    explicit FileHandler(const QString& file_path);
    ~FileHandler() override;
    bool is_open() const;
    void emit_record(const Record& record) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes "LEVEL: message" lines to standard output.
class StdoutHandler final : public Handler {
public:
    void emit_record(const Record& record) override;
};

// Root logger configuration. Records below the level are dropped before any
// handler sees them. With no handler installed, warnings and worse go to
// standard error so that nothing serious is lost before set-up.
void reset();
void set_level(Level level);
Level level();
bool is_enabled_for(Level level);
void add_handler(std::shared_ptr<Handler> handler);
void remove_handler(const std::shared_ptr<Handler>& handler);

// Sends Qt's own messages (qDebug, qWarning, ...) into this logger.
void route_qt_messages();

void log(Level level, const QString& message);
inline void debug(const QString& message) { log(Level::Debug, message); }
inline void info(const QString& message) { log(Level::Info, message); }
inline void warning(const QString& message) { log(Level::Warning, message); }
inline void error(const QString& message) { log(Level::Error, message); }
inline void critical(const QString& message) { log(Level::Critical, message); }

// "True" or "False", the way log texts spell truth values.
inline QString bool_text(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace dlog
