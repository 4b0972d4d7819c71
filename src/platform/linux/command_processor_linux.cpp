#include "common/name_text.h"
#include "platform/clean_start.h"
#include "platform/command_processor.h"
#include "platform/service.h"

#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

bool needs_no_quotes(const QString& word)
{
    if (word.isEmpty())
        return false;
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || QStringView(u"_@%+=:,./-").contains(c);
        if (!plain)
            return false;
    }
    return true;
}

class PosixShell final : public CommandProcessor {
public:
    QString program() const override { return QStringLiteral("/bin/sh"); }

    QStringList arguments(const QString& command_text) const override
    {
        // "--" keeps a command text that begins with "-" from being read as
        // an option of the shell itself.
        return {QStringLiteral("-c"), QStringLiteral("--"), command_text};
    }

    QString quote_word(const QString& word) const override
    {
        if (needs_no_quotes(word))
            return word;
        QString quoted = word;
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }

    void prepare(QProcess& process) const override
    {
        clean_start::set_up(process, [] { ::setpgid(0, 0); });
    }

    void end_process_tree(QProcess& process) const override
    {
        const qint64 pid = process.processId();
        if (process.state() == QProcess::NotRunning || pid <= 0)
            return;
        // The program leads its own group (see prepare); a process someone
        // else started has no such group, and then only it is ended.
        if (::getpgid(static_cast<pid_t>(pid)) == static_cast<pid_t>(pid))
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process.kill();
    }
};

class PosixLookup final : public ProgramLookup {
public:
    std::optional<QString> find_program(const QString& word, const QString& search_path) const override
    {
        // A word with a folder part runs as it stands; no current folder is
        // ever searched, so a file found is the file that runs.
        if (word.isEmpty() || word.contains(QLatin1Char('/')))
            return std::nullopt;
        // The search goes by the bytes of the word and of each folder, as the
        // system's own search does: Qt's conversion would make a folder whose
        // name is not UTF-8 into another one.
        QByteArray name;
        QByteArray folders;
        try {
            name = fsops::encode(word);
            folders = fsops::encode(search_path);
        } catch (const fsops::NameHoldsNul&) {
            return std::nullopt;
        }
        for (const QByteArray& folder : folders.split(':')) {
            if (!folder.startsWith('/'))
                continue;
            const QByteArray candidate = folder.endsWith('/') ? folder + name : folder + '/' + name;
            struct stat st {};
            if (::stat(candidate.constData(), &st) == 0 && S_ISREG(st.st_mode)
                && ::access(candidate.constData(), X_OK) == 0)
                return fsops::decode(candidate);
        }
        return std::nullopt;
    }
};

} // namespace

CommandProcessor& CommandProcessor::native()
{
    static PosixShell shell;
    return shell;
}

ProgramLookup& ProgramLookup::native()
{
    static PosixLookup lookup;
    return lookup;
}

} // namespace platform
