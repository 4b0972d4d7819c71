/*
 * Downloads one URL over HTTP into a file. The words are first reduced to one URL and an optional
 * output name, from which the target path is worked out. A Transfer then waits for the answer, its
 * status is checked, and only after that is a DownloadFile made, filled piece by piece and
 * committed. A Failure thrown anywhere along this path skips the remaining steps and is printed as
 * one error line.
 */
#include "terminal/commands/wget.h"

#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/download_file.h"

#include <optional>

using namespace wget_command;

namespace {

const QString NAME = QString::fromLatin1(COMMAND_NAME);

QString help_text()
{
    return QStringLiteral("Usage: ") + NAME + QStringLiteral(" [OPTION]... [URL]...\n") + QString::fromLatin1(DESCRIPTION)
        + QStringLiteral("\n\nOptions:\n"
                         "  -O, --output-document=FILE   write documents to FILE\n"
                         "  --version                    output version information and exit\n"
                         "  --help                       display this help and exit");
}

} // namespace

WgetCommand::WgetCommand(int network_time_limit_ms)
    : Command(NAME, command_support::versioned_description(QString::fromLatin1(DESCRIPTION), QString::fromLatin1(VERSION)))
    , m_network_time_limit_ms(network_time_limit_ms)
{
}

void WgetCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, NAME, QString::fromLatin1(VERSION), help_text()))
        return;

    // Left empty until a word supplies it. A later URL replaces an earlier one, and likewise for
    // the output name, so the last of each counts.
    std::optional<QString> url;
    std::optional<QString> output_file;
    const QString document_prefix = QStringLiteral("--output-document=");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args.at(i);
        // Takes the next word as its value whatever it looks like, even one that starts with "-";
        // the ++i below keeps that word from being read again as a URL.
        if (word == QLatin1String("-O")) {
            if (i + 1 >= args.size()) {
                session.print_line(QStringLiteral("wget: option requires an argument -- O"));
                return;
            }
            output_file = args.at(++i);
        } else if (word.startsWith(document_prefix)) {
            // Cuts at the first "=", so the value may hold more of them: "--output-document=a=b"
            // gives "a=b".
            output_file = word.mid(word.indexOf(QLatin1Char('=')) + 1);
        } else if (word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            // Other option words are skipped without a message. A lone "-" is not an option and
            // falls through to the URL.
            continue;
        } else {
            url = word;
        }
    }
    if (!url || url->isEmpty()) {
        session.print_line(QStringLiteral("wget: missing URL"));
        return;
    }
    const QString target = http_transfer::completed_url(*url);

    // A name the user gives is a path like any other; a name taken from the
    // URL only ever names a file in the session's folder.
    QString output_path;
    QString shown_name;
    // An empty name, as "--output-document=" gives, counts as none, and the name is then taken
    // from the URL.
    if (output_file && !output_file->isEmpty()) {
        shown_name = *output_file;
        output_path = session.resolve_path(shown_name);
    } else {
        shown_name = http_transfer::remote_name(target);
        output_path = http_transfer::path_in_folder(session, shown_name);
    }

    session.print_line(QStringLiteral("-- ") + target);
    session.print_line(QStringLiteral("Saving to: '") + shown_name + QLatin1Char('\''));
    // The status is checked before the DownloadFile exists, so an error answer such as 404 never
    // reaches the output path.
    try {
        http_transfer::Transfer transfer(QStringLiteral("GET"), target, m_network_time_limit_ms);
        transfer.wait_for_answer();
        const int status = transfer.status();
        // 404 is reported as "404 Client Error: " and 503 as "503 Server Error: ", each followed
        // by the reason and the final URL. A status outside 400 to 599 goes on to be saved.
        if (status >= 400 && status <= 599)
            throw http_transfer::Failure(QString::number(status)
                                         + (status < 500 ? QStringLiteral(" Client Error: ") : QStringLiteral(" Server Error: "))
                                         + transfer.reason() + QStringLiteral(" for url: ") + transfer.final_url());

        http_transfer::DownloadFile file(output_path);
        qint64 downloaded = 0;
        // Each piece is written as it arrives, so the whole document is not gathered in memory
        // here.
        transfer.read_pieces([&](const QByteArray& piece) {
            file.write(piece);
            downloaded += piece.size();
        });
        // Comes after the last piece: a transfer that fails while being read skips both this and
        // the "Downloaded" line.
        file.commit();
        session.print_line(QStringLiteral("Downloaded: ") + shown_name + QStringLiteral(" (") + QString::number(downloaded)
                           + QStringLiteral(" bytes)"));
    } catch (const http_transfer::Failure& failure) {
        session.print_line(QStringLiteral("wget: error: ") + failure.description());
    }
}
