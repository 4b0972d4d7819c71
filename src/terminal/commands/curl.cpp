/*
 * Sends one HTTP request and shows or saves what comes back. execute reads the options in a single
 * pass, completes the URL, waits for the answer, and then takes one of three paths: header fields,
 * a saved file, or output on the screen. Bodies are handled piece by piece on the last two paths.
 * Failures raised as http_transfer::Failure, including the size refusal made here, end in one
 * catch that prints them.
 */
#include "terminal/commands/curl.h"

#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/download_file.h"

#include <optional>

using namespace curl_command;

namespace {

const QString NAME = QString::fromLatin1(COMMAND_NAME);

QString help_text()
{
    return QStringLiteral("Usage: ") + NAME + QStringLiteral(" [options...] <url>\n") + QString::fromLatin1(DESCRIPTION)
        + QStringLiteral("\n\nOptions:\n"
                         "  -O, --remote-name   Write output to a file named as the remote file\n"
                         "  -o, --output <file> Write to file instead of stdout\n"
                         "  -I, --head          Show document info only\n"
                         "  -X, --request <cmd> Specify request command to use\n"
                         "  --version           output version information and exit\n"
                         "  --help              display this help and exit");
}

// A missing or blank encoding and "identity" in any letter case mean the body is sent as it is;
// any other value counts as packed.
bool is_packed(const QString& content_encoding)
{
    const QString encoding = content_encoding.trimmed();
    return !encoding.isEmpty() && encoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) != 0;
}

// Whole multiples of a mebibyte are written in MiB and the rest in bytes, so no figure is rounded:
// 33554432 gives "32 MiB" and 1000000 gives "1000000 bytes".
QString size_text(qint64 bytes)
{
    constexpr qint64 MIB = qint64(1) << 20;
    return bytes % MIB == 0 ? QString::number(bytes / MIB) + QStringLiteral(" MiB")
                            : QString::number(bytes) + QStringLiteral(" bytes");
}

// The body to show, decoded as it arrives: the text is held, not the
// bytes besides. A packed body past `packed_limit` unpacked bytes ends the
// transfer instead.
QString text_to_show(http_transfer::Transfer& transfer, const QString& content_type, qint64 packed_limit)
{
    const bool packed = is_packed(transfer.header(QStringLiteral("content-encoding")));
    http_transfer::BodyText text(content_type);
    qint64 size = 0;
    // The size is checked before the piece is added, so the piece that crosses the limit is not
    // decoded. A packed body of exactly `packed_limit` bytes still passes, and a body that is not
    // packed has no limit here.
    transfer.read_pieces([&](const QByteArray& piece) {
        size += piece.size();
        if (packed && size > packed_limit)
            throw http_transfer::Failure(QStringLiteral("packed answer unpacks to more than ") + size_text(packed_limit)
                                         + QStringLiteral("; use -o to save it to a file"));
        text.add(piece);
    });
    return text.take();
}

} // namespace

CurlCommand::CurlCommand(int network_time_limit_ms, qint64 shown_packed_body_limit)
    : Command(NAME, command_support::versioned_description(QString::fromLatin1(DESCRIPTION), QString::fromLatin1(VERSION)))
    , m_network_time_limit_ms(network_time_limit_ms)
    , m_shown_packed_body_limit(shown_packed_body_limit)
{
}

void CurlCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, NAME, QString::fromLatin1(VERSION), help_text()))
        return;

    std::optional<QString> url;
    std::optional<QString> output_file;
    bool use_remote_name = false;
    QString method = QStringLiteral("GET");
    bool head_only = false;
    // Options act in the order given, and a later one overrides an earlier one. "-X POST -I" sends
    // HEAD, while "-I -X GET" sends GET and still shows just the header fields, because head_only
    // stays set.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        if (word == QLatin1String("-O") || word == QLatin1String("--remote-name")) {
            use_remote_name = true;
        } else if (word == QLatin1String("-o") || word == QLatin1String("--output")) {
            if (i + 1 >= args.size()) {
                session.print_line(QStringLiteral("curl: option requires an argument -- o"));
                return;
            }
            // The increment consumes the value, so a file name that starts with a dash is not read
            // as an option on the next round.
            output_file = args.at(++i);
        } else if (word == QLatin1String("-I") || word == QLatin1String("--head")) {
            head_only = true;
            method = QStringLiteral("HEAD");
        } else if (word == QLatin1String("-X") || word == QLatin1String("--request")) {
            if (i + 1 >= args.size()) {
                session.print_line(QStringLiteral("curl: option requires an argument -- X"));
                return;
            }
            method = args.at(++i);
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            // Other options are skipped without a message, and a word after one is not taken as
            // its value.
            continue;
        } else {
            // The last such word wins when several are given.
            url = word;
        }
    }
    if (!url || url->isEmpty()) {
        session.print_line(QStringLiteral("curl: no URL specified!"));
        return;
    }
    const QString target = http_transfer::completed_url(*url);

    try {
        http_transfer::Transfer transfer(method, target, m_network_time_limit_ms);
        transfer.wait_for_answer();

        if (head_only) {
            for (const http_transfer::HeaderField& field : transfer.headers())
                session.print_line(field.name + QStringLiteral(": ") + field.value);
            return;
        }

        // -O takes precedence over -o. An empty name after -o counts as no file, so the body goes
        // to the screen.
        if (use_remote_name || (output_file && !output_file->isEmpty())) {
            const QString path = use_remote_name
                ? http_transfer::path_in_folder(session, http_transfer::remote_name(target))
                : session.resolve_path(*output_file);
            // commit comes after the whole body has been read and written. A Failure on the way
            // jumps to the catch below and skips it, so a partial download is not committed.
            http_transfer::DownloadFile file(path);
            transfer.read_pieces([&](const QByteArray& piece) { file.write(piece); });
            file.commit();
            return;
        }

        const QString content_type = transfer.header(QStringLiteral("content-type"));
        // A substring test, so parameters and longer types pass too: "application/json;
        // charset=utf-8" counts as text. An answer whose type holds neither word gets the size
        // notice.
        if (content_type.contains(QLatin1String("text")) || content_type.contains(QLatin1String("json"))) {
            // The body as it came, its own line ends included.
            session.print_output(text_to_show(transfer, content_type, m_shown_packed_body_limit));
        } else {
            // Counted as it arrives: a large binary body is never held whole.
            qint64 size = 0;
            transfer.read_pieces([&](const QByteArray& piece) { size += piece.size(); });
            session.print_line(QStringLiteral("Binary output (") + QString::number(size)
                               + QStringLiteral(" bytes) not displayed. Use -o to save to file."));
        }
    } catch (const http_transfer::Failure& failure) {
        session.print_line(QStringLiteral("curl: ") + failure.description());
    }
}
