/*
 * Passes each log record that reaches the current level to the registered handlers, which write it
 * as a line to a file or to stdout. The level and the handler list live in one process-wide
 * object, and the functions here that touch them take its mutex. Qt's own messages join the same
 * path once route_qt_messages has run. With no handler registered, records of Warning and above go
 * to stderr instead.
 */
#include "common/log.h"

#include "common/name_text.h"
#include "common/named_file.h"
#include "common/own_file.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <vector>

namespace dlog {
namespace {

struct RootLogger {
    QMutex mutex;
    Level level = Level::Warning;
    std::vector<std::shared_ptr<Handler>> handlers;
};

RootLogger& root()
{
    // Built on the first call, which C++ makes thread-safe, so logging works even from another
    // file's static initialiser.
    static RootLogger logger;
    return logger;
}

// A record's line as the bytes written: a name in it (text kept as names
// are, common/name_text.h) is written as its own bytes, which Qt's UTF-8
// conversion would turn into "?", another file's name.
QByteArray line_bytes(const QString& line)
{
    return fsops::encode_text(line);
}

void write_stream(FILE* stream, const QString& line)
{
    const QByteArray bytes = line_bytes(line);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void qt_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Mapped case by case because Qt's values are not in order of severity: QtInfoMsg is
    // numerically the highest. After a fatal message Qt itself aborts once this returns.
    switch (type) {
    case QtDebugMsg: log(Level::Debug, message); break;
    case QtInfoMsg: log(Level::Info, message); break;
    case QtWarningMsg: log(Level::Warning, message); break;
    case QtCriticalMsg: log(Level::Error, message); break;
    case QtFatalMsg: log(Level::Critical, message); break;
    }
}

} // namespace

QString level_name(Level level)
{
    switch (level) {
    case Level::Debug: return QStringLiteral("DEBUG");
    case Level::Info: return QStringLiteral("INFO");
    case Level::Warning: return QStringLiteral("WARNING");
    case Level::Error: return QStringLiteral("ERROR");
    case Level::Critical: return QStringLiteral("CRITICAL");
    }
    return QString();
}

struct FileHandler::Impl {
    QFile file;
};

FileHandler::FileHandler(const QString& file_path)
    : d(std::make_unique<Impl>())
{
    // Opening a named pipe to write waits for a reader that may never come;
    // the null device takes the records and keeps none, as asked.
    if (!own_file::may_write(file_path) && !own_file::is_null_device(file_path)) {
        // The file stays closed, so is_open() returns false and emit_record drops each record.
        own_file::warn_skipped(file_path);
        return;
    }
    fsops::open_named(d->file, file_path, QIODevice::WriteOnly | QIODevice::Truncate);
}

FileHandler::~FileHandler() = default;

bool FileHandler::is_open() const
{
    return d->file.isOpen();
}

void FileHandler::emit_record(const Record& record)
{
    if (!d->file.isOpen())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    const QString line = stamp + QStringLiteral(" - ") + level_name(record.level) + QStringLiteral(" - ")
        + record.message + QLatin1Char('\n');
    d->file.write(line_bytes(line));
    // Flushed per record, so lines already logged are not lost in QFile's buffer if the process
    // dies.
    d->file.flush();
}

void StdoutHandler::emit_record(const Record& record)
{
    write_stream(stdout, level_name(record.level) + QStringLiteral(": ") + record.message + QLatin1Char('\n'));
}

void reset()
{
    RootLogger& logger = root();
    QMutexLocker lock(&logger.mutex);
    // The level is kept; only the handlers go.
    logger.handlers.clear();
}

void set_level(Level level)
{
    RootLogger& logger = root();
    QMutexLocker lock(&logger.mutex);
    logger.level = level;
}

Level level()
{
    RootLogger& logger = root();
    QMutexLocker lock(&logger.mutex);
    return logger.level;
}

bool is_enabled_for(Level wanted)
{
    return static_cast<int>(wanted) >= static_cast<int>(level());
}

void add_handler(std::shared_ptr<Handler> handler)
{
    RootLogger& logger = root();
    QMutexLocker lock(&logger.mutex);
    logger.handlers.push_back(std::move(handler));
}

void remove_handler(const std::shared_ptr<Handler>& handler)
{
    RootLogger& logger = root();
    QMutexLocker lock(&logger.mutex);
    // Compares pointers: a handler added twice loses both entries, and one never added changes
    // nothing.
    std::erase(logger.handlers, handler);
}

void route_qt_messages()
{
    qInstallMessageHandler(qt_message_handler);
}

void log(Level wanted, const QString& message)
{
    RootLogger& logger = root();
    QMutexLocker lock(&logger.mutex);
    // Reads the field directly, since level() would lock the non-recursive mutex again and
    // deadlock. For the same reason a handler must not log from emit_record, which runs under this
    // lock.
    if (static_cast<int>(wanted) < static_cast<int>(logger.level))
        return;
    const Record record{wanted, message};
    if (logger.handlers.empty()) {
        // With the level at Debug and no handlers, an Info record passes the first check but is
        // dropped here.
        if (static_cast<int>(wanted) >= static_cast<int>(Level::Warning))
            write_stream(stderr, message + QLatin1Char('\n'));
        return;
    }
    for (const auto& handler : logger.handlers)
        handler->emit_record(record);
}

} // namespace dlog
