/*
 * Carries out ls, cd, pwd, mkdir, rm, cp and mv for a session. Typed words are first resolved to
 * paths, by operand_path or, for cd, by the session itself; the fsops functions then do the work
 * on disk. Their exceptions are caught inside each command and turned into a printed line, so a
 * failed operation ends as text in the session. mkdir and rm catch per operand and go on with the
 * next one. The commands share the session's current folder, which cd changes.
 */
#include "terminal/commands/files.h"

#include "common/file_ops.h"
#include "common/number_text.h"
#include "common/paths.h"
#include "common/text_order.h"
#include "platform/user_folders.h"
#include "terminal/command_session.h"
#include "terminal/commands/command_support.h"
#include "terminal/commands/output_lines.h"

#include <QDateTime>
#include <QLocale>


using file_commands::OutputLines;

namespace files_detail {

// Builds the ten-character mode column of a long listing: one character for the type, then three
// for each of owner, group and others. 0100644 gives "-rw-r--r--" and 0104755 gives "-rwsr-xr-x".
QString mode_text(unsigned mode)
{
    // Ten characters and the terminating zero that fromLatin1 needs to find the end.
    char text[11];
    // The type is a number held in the S_IFMT bits, not a set of flags, so the masked value is
    // compared whole.
    switch (mode & S_IFMT) {
    case S_IFDIR: text[0] = 'd'; break;
    case S_IFREG: text[0] = '-'; break;
    case S_IFLNK: text[0] = 'l'; break;
    case S_IFCHR: text[0] = 'c'; break;
    case S_IFBLK: text[0] = 'b'; break;
    case S_IFIFO: text[0] = 'p'; break;
    case S_IFSOCK: text[0] = 's'; break;
    default: text[0] = '?'; break;
    }
    // A special bit has no column of its own and shares the execute one: lower case when execute
    // is set too, upper case when it is not. Permissions 1777 end in "rwt", 1776 in "rwT".
    const auto triplet = [&](int at, unsigned read, unsigned write, unsigned exec, unsigned special,
                             char set_exec, char set_plain) {
        text[at] = (mode & read) ? 'r' : '-';
        text[at + 1] = (mode & write) ? 'w' : '-';
        if (mode & special)
            text[at + 2] = (mode & exec) ? set_exec : set_plain;
        else
            text[at + 2] = (mode & exec) ? 'x' : '-';
    };
    triplet(1, S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's', 'S');
    triplet(4, S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's', 'S');
    triplet(7, S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't', 'T');
    text[10] = '\0';
    return QString::fromLatin1(text);
}

// Divides by 1024 until the value drops below 1024, moving one unit on each time: 1536 is divided
// once and shown as 1.5 with K.
QString human_size(qint64 bytes)
{
    static const char units[] = {'B', 'K', 'M', 'G', 'T'};
    double value = double(bytes);
    for (char unit : units) {
        if (value < 1024.0) {
            // Plain bytes are printed from the integer, so they carry no decimal: 512 gives
            // "512B".
            if (unit == 'B')
                return QString::number(bytes) + QLatin1Char('B');
            return number_text::one_decimal(value) + QLatin1Char(unit);
        }
        value /= 1024.0;
    }
    // Reached after five divisions, when the value counts units of 1024 to the fifth power. There
    // is no larger unit, so from here on the number itself grows.
    return number_text::one_decimal(value) + QLatin1Char('P');
}

} // namespace files_detail

namespace {

const QString ESC = QStringLiteral("\x1b");

// Wraps a name in a terminal colour: cyan for a link, blue for a folder, green for certain name
// endings, none otherwise. `full_path` is what the file system is asked about; `name` is only
// matched and shown.
QString coloured_name(const QString& name, const QString& full_path)
{
    QString colour;
    // Asked before the folder test, so a link keeps the link colour whatever it points to.
    if (fsops::is_symlink(full_path)) {
        colour = QStringLiteral("[1;36m");
    } else if (fsops::is_dir(full_path)) {
        colour = QStringLiteral("[1;34m");
    } else {
        static const char* const executable[] = {".exe", ".bat", ".cmd", ".ps1", ".py"};
        // Endings are compared in lower case, so "RUN.EXE" matches ".exe". The file's permission
        // bits play no part in the choice.
        const QString lower = name.toLower();
        for (const char* suffix : executable) {
            if (lower.endsWith(QLatin1String(suffix))) {
                colour = QStringLiteral("[1;32m");
                break;
            }
        }
    }
    // A byte of a name that is not UTF-8 is shown as U+FFFD.
    const QString shown = fsops::shown(name);
    // A name without a colour goes out bare; a coloured one must end with the reset sequence, or
    // the colour would run on into the text after it.
    if (colour.isEmpty())
        return shown;
    return ESC + colour + shown + ESC + QStringLiteral("[0m");
}

// Shows the modification time in local time. The C locale keeps the month names English whatever
// the user's language is; the year is not shown.
QString time_text(const struct stat& st)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtime));
    return QLocale::c().toString(when, QStringLiteral("MMM dd HH:mm"));
}

} // namespace

// ------------------------------------------------------------------- ls

LsCommand::LsCommand()
    : Command(QStringLiteral("ls"), QStringLiteral("List directory contents"))
{
}

// Lists one folder, either as bare names or, with 'l', as rows of mode, size, time and name. Both
// forms share the same sorted and filtered items, so they show entries in the same order.
void LsCommand::execute(CommandSession& session, const QStringList& args)
{
    QSet<QChar> flags;
    QStringList operands;
    for (const QString& word : args) {
        if (word.startsWith(QLatin1Char('-'))) {
            // Each character behind the dash is a flag of its own, so "-la" and "-l -a" mean the
            // same. Letters that are not looked up below have no effect, and a lone "-" adds
            // nothing.
            for (qsizetype i = 1; i < word.size(); ++i)
                flags.insert(word.at(i));
        } else {
            operands.append(word);
        }
    }
    const bool show_hidden = flags.contains(QLatin1Char('a'));
    const bool long_format = flags.contains(QLatin1Char('l'));
    const bool human_readable = flags.contains(QLatin1Char('h'));

    // The first operand is the one listed; without an operand it is the session's folder.
    const QString target_path =
        operands.isEmpty() ? session.cwd() : command_support::operand_path(session, operands.first());
    // Checked ahead of the listing so that a missing path gets the "cannot access" message with
    // its reason, not the general error text of the catch below.
    if (!fsops::exists(target_path)) {
        session.print_output(QStringLiteral("ls: cannot access '") + target_path + QStringLiteral("': ")
                             + fsops::missing_reason(target_path));
        return;
    }

    try {
        // Listing can throw, for instance on a folder the user may not read, which is why all that
        // follows stays inside the try.
        QStringList items = fsops::list_dir(target_path);
        text_order::sort_by_code_point(items);
        if (!show_hidden)
            items.erase(std::remove_if(items.begin(), items.end(),
                                       [](const QString& name) { return name.startsWith(QLatin1Char('.')); }),
                        items.end());

        QStringList lines;
        if (!long_format) {
            for (const QString& name : items)
                lines.append(coloured_name(name, paths::join(target_path, name)));
        } else {
            struct Row {
                QString mode, size, time, name, full_path;
            };
            // Rows are collected before any is turned into text, because the width of the size
            // column is known only once the longest size has been seen.
            QList<Row> rows;
            qsizetype max_size = 0;
            for (const QString& name : items) {
                const QString full_path = paths::join(target_path, name);
                const auto st = fsops::status(full_path);
                // An entry whose status cannot be had, such as one removed since the listing, gets
                // no row, and the rest are still shown.
                if (!st)
                    continue;
                Row row{files_detail::mode_text(st->st_mode),
                        human_readable ? files_detail::human_size(st->st_size) : QString::number(st->st_size),
                        time_text(*st), name, full_path};
                // Measured on the finished text, so it fits plain and human-readable sizes alike.
                // With "5" and "1200" the width is 4, and "5" is padded with three spaces.
                max_size = std::max(max_size, row.size.size());
                rows.append(row);
            }
            for (const Row& row : rows)
                lines.append(row.mode + QLatin1Char(' ') + row.size.rightJustified(max_size) + QLatin1Char(' ')
                             + row.time + QLatin1Char(' ') + coloured_name(row.name, row.full_path));
        }
        session.print_output(lines.join(QLatin1Char('\n')));
    } catch (const std::exception& error) {
        session.print_output(QStringLiteral("ls: error: ") + file_commands::error_text(error));
    }
}

// ------------------------------------------------------------------- cd

CdCommand::CdCommand()
    : Command(QStringLiteral("cd"), QStringLiteral("Change the shell working directory"))
{
}

// Changes the session's folder, to the home folder when no word is given. Words after the first
// are not read.
void CdCommand::execute(CommandSession& session, const QStringList& args)
{
    const QString destination = args.isEmpty() ? platform::home_dir() : session.resolve_path(args.first());
    // The session is moved only after the folder test has passed, so a wrong path leaves it where
    // it was and gets a message instead.
    if (fsops::is_dir(destination)) {
        // "cd Docs/" is in Docs: the folder's path ends in no separator.
        session.change_directory(paths::without_trailing_separators(destination));
        return;
    }
    session.print_output(QStringLiteral("cd: ") + destination + QStringLiteral(": ")
                         + fsops::missing_reason(destination));
}

// ------------------------------------------------------------------ pwd

PwdCommand::PwdCommand()
    : Command(QStringLiteral("pwd"), QStringLiteral("Print name of current/working directory"))
{
}

// Prints the folder the session holds, which cd sets; the file system is not asked.
void PwdCommand::execute(CommandSession& session, const QStringList& args)
{
    Q_UNUSED(args);
    session.print_output(session.cwd());
}

// ---------------------------------------------------------------- mkdir

MkdirCommand::MkdirCommand()
    : Command(QStringLiteral("mkdir"), QStringLiteral("Make directories"))
{
}

// Makes one folder per word. The message shows the word as typed, while the error text is worked
// out for the resolved path.
void MkdirCommand::execute(CommandSession& session, const QStringList& args)
{
    OutputLines out(session);
    if (args.isEmpty()) {
        out.add(QStringLiteral("mkdir: missing operand"));
        return;
    }
    for (const QString& word : args) {
        const QString path = command_support::operand_path(session, word);
        // The try sits inside the loop, so one folder that cannot be made does not keep the later
        // ones from being made.
        try {
            fsops::make_dirs(path);
        } catch (const std::exception& error) {
            out.add(QStringLiteral("mkdir: cannot create directory '") + word + QStringLiteral("': ")
                    + file_commands::error_text_for(error, path));
        }
    }
}

// ------------------------------------------------------------------- rm

RmCommand::RmCommand()
    : Command(QStringLiteral("rm"), QStringLiteral("Remove files or directories"))
{
}

namespace {

// True when the entry `path` names (not followed) is the root folder, by
// its device and inode, whatever text led there.
bool is_root_folder(const QString& path)
{
    // The entry itself is looked at without following a link, so a link that points to the root
    // has its own inode and does not count as the root. If either status cannot be had, the answer
    // is false.
    const std::optional<struct stat> entry = fsops::link_status(path);
    const std::optional<struct stat> root = fsops::status(QStringLiteral("/"));
    return entry && root && fsops::same_file(*entry, *root);
}

} // namespace

// Removes each operand in turn. The checks go from missing path to folder without a recursive
// flag, then "." or "..", then the root, and remove_tree is reached only when all have let the
// operand through. A refused or failed operand gets its message and the loop moves on.
void RmCommand::execute(CommandSession& session, const QStringList& args)
{
    OutputLines out(session);
    if (args.isEmpty()) {
        out.add(QStringLiteral("rm: missing operand"));
        return;
    }
    // Flags are matched as whole words anywhere in the arguments, so "rm docs -r" is as recursive
    // as "rm -r docs".
    const bool recursive = args.contains(QStringLiteral("-r")) || args.contains(QStringLiteral("-rf"))
        || args.contains(QStringLiteral("-R"));
    const bool force = args.contains(QStringLiteral("-f")) || args.contains(QStringLiteral("-rf"));
    // Gives the refusals and failures that use it one common form, with the operand as it was
    // typed.
    const auto cannot_remove = [&](const QString& target, const QString& reason) {
        out.add(QStringLiteral("rm: cannot remove '") + target + QStringLiteral("': ") + reason);
    };
    for (const QString& target : args) {
        // Words with a leading dash were read as flags above and are not operands.
        if (target.startsWith(QLatin1Char('-')))
            continue;
        // An empty word names no file; it is not the current folder.
        const QString path = command_support::operand_path(session, target);
        if (!fsops::exists(path)) {
            // "f/" where f is a file is no name for it (its path names a
            // folder): said with -f too, which silences a missing name only.
            const bool file_named_as_folder =
                paths::names_folder(path) && fsops::status_failure(path) == ENOTDIR;
            // With -f a name that is simply missing passes in silence; without it the reason is
            // printed. Either way nothing is left to remove for this operand.
            if (!force || file_named_as_folder)
                cannot_remove(target, fsops::missing_reason(path));
            continue;
        }
        const bool folder = fsops::is_dir(path);
        try {
            if (folder) {
                // -f alone does not get past this: a folder needs a recursive flag, and the
                // message is printed even when forcing.
                if (!recursive) {
                    cannot_remove(target, QStringLiteral("Is a directory"));
                    continue;
                }
                // "rm -r ." would take away the folder the session is in, and
                // "x/.." x's parent: a word ending in "." or ".." is refused,
                // as is the root by any name.
                if (paths::ends_in_dot_or_dot_dot(target)) {
                    out.add(QStringLiteral("rm: refusing to remove '.' or '..' directory: skipping '") + target
                            + QLatin1Char('\''));
                    continue;
                }
                if (is_root_folder(path)) {
                    // The addition tells the user that another spelling led to the root; for a
                    // typed "/" it would say nothing new.
                    const QString same = target == QStringLiteral("/") ? QString() : QStringLiteral(" (same as '/')");
                    out.add(QStringLiteral("rm: it is dangerous to operate recursively on '") + target
                            + QLatin1Char('\'') + same);
                    out.add(QStringLiteral("rm: use --no-preserve-root to override this failsafe"));
                    continue;
                }
                // Must stay behind the refusals above, since it takes away the folder together
                // with what is in it.
                fsops::remove_tree(path);
            } else {
                fsops::remove_file(path);
            }
        } catch (const std::exception& error) {
            // A removal that fails is reported with -f as well; the flag silences missing names,
            // not errors.
            cannot_remove(target, file_commands::error_text_for(error, path));
        }
    }
}

// ------------------------------------------------------------------- cp

CpCommand::CpCommand()
    : Command(QStringLiteral("cp"), QStringLiteral("Copy files and directories"))
{
}

// Copies the first word's file or folder to the second. Both are resolved against the session's
// folder before the source decides which kind of copy is made.
void CpCommand::execute(CommandSession& session, const QStringList& args)
{
    OutputLines out(session);
    if (args.size() < 2) {
        out.add(QStringLiteral("cp: missing file operand"));
        return;
    }
    const QString src = command_support::operand_path(session, args.at(0));
    const QString dst = command_support::operand_path(session, args.at(1));
    try {
        // The source decides the branch. A folder is handed over with the destination as it
        // stands; only the file branch adds the source's name.
        if (fsops::is_dir(src)) {
            fsops::copy_tree(src, dst, fsops::LinkPolicy::FollowLinks);
        } else {
            // A file copied to an existing folder goes inside it under its own name: "cp a.txt
            // docs" writes docs/a.txt. Otherwise the destination is the name of the copy itself.
            const QString copy_path = fsops::is_dir(dst) ? paths::join(dst, paths::basename(src)) : dst;
            fsops::copy_file(src, copy_path, fsops::ReplacePolicy::Replace);
        }
    } catch (const std::exception& error) {
        out.add(QStringLiteral("cp: error: ") + file_commands::error_text(error));
    }
}

// ------------------------------------------------------------------- mv

MvCommand::MvCommand()
    : Command(QStringLiteral("mv"), QStringLiteral("Move (rename) files"))
{
}

// Moves the first word's entry to the second. The destination goes to fsops::move as it stands,
// without the join that cp does for a folder.
void MvCommand::execute(CommandSession& session, const QStringList& args)
{
    OutputLines out(session);
    if (args.size() < 2) {
        out.add(QStringLiteral("mv: missing file operand"));
        return;
    }
    const QString src = command_support::operand_path(session, args.at(0));
    const QString dst = command_support::operand_path(session, args.at(1));
    // A word ending in "." or ".." names a folder by where it stands ("."
    // the session's own, ".." its parent): it is not moved, as the
    // system's mv refuses it, whatever its text normalises to. Where no
    // folder stands ("f/." for the file f), the move fails as for "f/".
    if (paths::ends_in_dot_or_dot_dot(args.at(0)) && fsops::is_dir(src)) {
        // The error is built only for its text and not thrown, and the return keeps fsops::move
        // from being reached. Trailing separators are taken off the source before it is named.
        out.add(QStringLiteral("mv: error: ")
                + fsops::Error::from_errno(EBUSY, paths::without_trailing_separators(src), dst).text());
        return;
    }
    try {
        fsops::move(src, dst, fsops::ReplacePolicy::Replace);
    } catch (const std::exception& error) {
        out.add(QStringLiteral("mv: error: ") + file_commands::error_text(error));
    }
}
