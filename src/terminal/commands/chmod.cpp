#include "terminal/commands/chmod.h"

#include "common/file_ops.h"
#include "common/open_folder.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"

#include <algorithm>
#include <climits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString COMMAND_NAME = QStringLiteral("chmod");
const QString VERSION = QStringLiteral("0.1.0");
const QString DESCRIPTION = QStringLiteral("Change file mode bits");

QString help_text()
{
    return command_support::help_text(COMMAND_NAME, QStringLiteral(" [OPTION]... MODE[,MODE]... FILE..."), DESCRIPTION, {
        QStringLiteral("  -R, --recursive       change files and directories recursively"),
        QStringLiteral("  --version             output version information and exit"),
        QStringLiteral("  --help                display this help and exit"),
    });
}

bool all_ascii_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool is_operator(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('=');
}

// The bits a who letter names: a class's permission bits with its special
// bit. Any other character names none.
unsigned who_bits(QChar letter)
{
    switch (letter.unicode()) {
    case 'u': return S_ISUID | S_IRWXU;
    case 'g': return S_ISGID | S_IRWXG;
    case 'o': return S_ISVTX | S_IRWXO;
    case 'a': return 07777;
    default: return 0;
    }
}

// The bits the letters after an operator stand for, for all three classes,
// given the bits `mode` the entry has come to so far. Other characters are
// ignored; a repeated letter counts once.
unsigned permission_bits(const QString& letters, unsigned mode, bool folder)
{
    // The bits one class has now, given to all three.
    const auto copied = [&](int shift) { return ((mode >> shift) & 07) * 0111; };
    unsigned bits = 0;
    for (const QChar letter : letters) {
        switch (letter.unicode()) {
        case 'r': bits |= 0444; break;
        case 'w': bits |= 0222; break;
        case 'x': bits |= 0111; break;
        case 'X':
            if (folder || (mode & 0111))
                bits |= 0111;
            break;
        case 's': bits |= S_ISUID | S_ISGID; break;
        case 't': bits |= S_ISVTX; break;
        case 'u': bits |= copied(6); break;
        case 'g': bits |= copied(3); break;
        case 'o': bits |= copied(0); break;
        default: break;
        }
    }
    return bits;
}

} // namespace

namespace chmod_detail {

std::optional<Mode> parse_mode(const QString& mode_str)
{
    Mode mode;
    if (all_ascii_digits(mode_str)) {
        mode.is_octal = true;
        for (QChar c : mode_str) {
            const int digit = c.unicode() - '0';
            if (digit > 7)
                return std::nullopt;
            if (!mode.octal_too_large) {
                mode.octal_mode = mode.octal_mode * 8 + unsigned(digit);
                if (mode.octal_mode > unsigned(INT_MAX))
                    mode.octal_too_large = true;
            }
        }
        return mode;
    }
    // Each clause as the system's chmod reads it: who letters, then one or
    // more operators, each with its letters. What that chmod would refuse
    // is taken as leniently as ever: characters nobody knows are passed
    // over, and a clause without an operator is dropped.
    for (const QString& clause : mode_str.split(QLatin1Char(','))) {
        const auto operator_at = std::find_if(clause.begin(), clause.end(), is_operator);
        if (operator_at == clause.end())
            continue;
        Clause parsed;
        for (auto letter = clause.begin(); letter != operator_at; ++letter)
            parsed.who |= who_bits(*letter);
        for (auto at = operator_at; at != clause.end();) {
            const auto next = std::find_if(at + 1, clause.end(), is_operator);
            parsed.actions.append({*at, QString(at + 1, next - at - 1)});
            at = next;
        }
        mode.clauses.append(parsed);
    }
    return mode;
}

unsigned apply_symbolic(const Mode& mode, unsigned current, bool folder, unsigned umask)
{
    unsigned new_mode = current & 07777;
    for (const Clause& clause : mode.clauses) {
        for (const auto& [op, letters] : clause.actions) {
            // A folder keeps its set-ID bits unless the letters name them.
            const unsigned kept = folder && !letters.contains(QLatin1Char('s')) ? unsigned(S_ISUID | S_ISGID) : 0u;
            // The classes named, all three when none are.
            const unsigned named = (clause.who ? clause.who : 07777u) & ~kept;
            // With none named, what the umask holds is neither given nor
            // taken away; "=" still clears it.
            const unsigned reach = clause.who ? named : named & ~umask;
            const unsigned bits = permission_bits(letters, new_mode, folder) & reach;
            if (op == QLatin1Char('+'))
                new_mode |= bits;
            else if (op == QLatin1Char('-'))
                new_mode &= ~bits;
            else
                new_mode = (new_mode & ~named) | bits;
        }
    }
    return new_mode;
}

} // namespace chmod_detail

namespace {

// Applies one parsed mode to entries, each held by a descriptor opened with
// O_PATH: the mode lands on the entry that was opened, whatever happens to
// its name meanwhile. Failures become output lines.
class ModeChange {
public:
    ModeChange(const chmod_detail::Mode& mode, file_commands::OutputLines& out)
        : m_mode(mode)
        , m_umask(mode.is_octal ? 0 : fsops::current_umask())
        , m_out(out)
    {
    }

    // Changes the entry `entry` (named `path` in messages), unless it is a
    // symbolic link, which is left alone.
    void apply(int entry, const QString& path) const
    {
        change(entry, [&] { return path; });
    }

    // The entry `name` of `folder`, itself: never through a link. Its path
    // is made for a message only: deep in a tree it is long.
    void apply(const fsops::OpenFolder& folder, const QByteArray& name) const
    {
        const auto path = [&] { return folder.path_of(name); };
        try {
            change(folder.open_file(name, O_PATH).get(), path);
        } catch (const std::exception& error) {
            report(error, path());
        }
    }

    void report(const std::exception& error, const QString& path) const
    {
        m_out.add(QStringLiteral("chmod: changing permissions of '") + path + QStringLiteral("': ")
                  + file_commands::error_text_for(error, path));
    }

private:
    // `path()` gives the entry's path for a message.
    template <class PathOf>
    void change(int entry, const PathOf& path) const
    {
        try {
            if (m_mode.is_octal && m_mode.octal_too_large)
                throw fsops::Error(EOVERFLOW, QStringLiteral("signed integer is greater than maximum"));
            struct stat st;
            if (::fstat(entry, &st) != 0)
                throw_failure(path);
            if (S_ISLNK(st.st_mode))
                return;
            const bool folder = S_ISDIR(st.st_mode);
            const mode_t new_mode = m_mode.is_octal
                ? mode_t(m_mode.octal_mode)
                : mode_t(chmod_detail::apply_symbolic(m_mode, st.st_mode & 07777, folder, m_umask));
            if (fsops::file_system().change_mode_of(entry, new_mode) != 0)
                throw_failure(path);
        } catch (const std::exception& error) {
            report(error, path());
        }
    }

    // The failure errno tells, taken before the path is made.
    template <class PathOf>
    [[noreturn]] static void throw_failure(const PathOf& path)
    {
        const int code = errno;
        throw fsops::Error::from_errno(code, path());
    }

    const chmod_detail::Mode& m_mode;
    const unsigned m_umask;
    file_commands::OutputLines& m_out;
};

bool is_folder(int entry)
{
    struct stat st;
    return ::fstat(entry, &st) == 0 && S_ISDIR(st.st_mode);
}

// Every entry below the folder `entry`, parents first. Links inside the tree
// are left alone and never entered; each folder is entered from its parent
// without following a link, so a folder swapped for one leads nowhere. A
// folder that cannot be read is passed over in silence; any other failure
// to read one is an output line.
void change_tree(const ModeChange& change, int entry, const QString& path, file_commands::OutputLines& out)
{
    const auto failed = [&](const fsops::Error& error) {
        out.add(QStringLiteral("chmod: cannot read directory '") + error.path() + QStringLiteral("': ")
                + error.message());
    };
    std::optional<fsops::OpenFolder> top;
    try {
        top.emplace(fsops::OpenFolder::of(entry, path));
    } catch (const fsops::Error& error) {
        if (!fsops::passed_over_in_silence(error))
            failed(error);
        return;
    }
    fsops::walk_top_down(std::move(*top), [&](const fsops::OpenFolder& folder, const QList<fsops::FolderEntry>& dirs,
                                              const QList<fsops::FolderEntry>& files) {
        for (const QList<fsops::FolderEntry>* group : {&dirs, &files}) {
            for (const fsops::FolderEntry& inside : *group) {
                if (inside.kind != fsops::EntryKind::Link)
                    change.apply(folder, inside.name);
            }
        }
    }, failed);
}

} // namespace

ChmodCommand::ChmodCommand()
    : Command(COMMAND_NAME, command_support::versioned_description(DESCRIPTION, VERSION))
{
}

void ChmodCommand::execute(CommandSession& session, const QStringList& args)
{
    if (command_support::answer_version_or_help(session, args, COMMAND_NAME, VERSION, help_text()))
        return;

    file_commands::OutputLines out(session);
    const file_commands::ScannedWords words = file_commands::scan_words(args);
    const bool recursive = words.flags.contains(QStringLiteral("R")) || words.flags.contains(QStringLiteral("--recursive"));
    if (words.operands.size() < 2) {
        out.add(QStringLiteral("chmod: missing operand"));
        return;
    }
    const QString mode_str = words.operands.first();
    const std::optional<chmod_detail::Mode> mode = chmod_detail::parse_mode(mode_str);
    if (!mode) {
        out.add(QStringLiteral("chmod: invalid mode: '") + mode_str + QStringLiteral("'"));
        return;
    }

    const ModeChange change{*mode, out};
    for (qsizetype i = 1; i < words.operands.size(); ++i) {
        const QString& word = words.operands.at(i);
        const QString path = command_support::operand_path(session, word);
        if (!fsops::exists(path)) {
            out.add(QStringLiteral("chmod: cannot access '") + word + QStringLiteral("': ")
                    + fsops::missing_reason(path));
            continue;
        }
        // An operand that is a link is followed, and entered with -R.
        platform::UniqueFd entry(fsops::file_system().open_file(fsops::encode(path), O_PATH, 0));
        if (!entry.valid()) {
            change.report(fsops::Error::from_errno(errno, path), path);
            continue;
        }
        change.apply(entry.get(), path);
        if (recursive && is_folder(entry.get()))
            change_tree(change, entry.get(), path, out);
    }
}
