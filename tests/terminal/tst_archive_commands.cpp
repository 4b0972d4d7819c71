#include "archive_builder.h"
#include "command_fixture.h"
#include "deep_tree.h"
#include "common/archives.h"
#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "failing_file_system.h"
#include "file_size_limit.h"
#include "fs_fixture.h"
#include "hang_guard.h"
#include "small_file_system.h"
#include "special_node.h"
#include "write_end_failure.h"
#include "platform/service.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "test_env.h"
#include "tst_archive_commands/recursive_gz.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

using archive_builder::Compression;
using archive_builder::file;
using archive_builder::folder;
using archive_builder::tar_member_names;
using archive_builder::zip_member_names;
using command_fixture::build;
using command_fixture::expand;
using command_fixture::run;
using fs_fixture::mode_of;
using fs_fixture::set_mtime;

namespace {

// Records every file opened to be created, passing all calls through.
class CreatedFiles : public fsops::FileSystem {
public:
    QStringList paths;

    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        if (flags & O_CREAT)
            paths.append(fsops::decode(path));
        return FileSystem::open_file(path, flags, mode);
    }
    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
            paths.append(fs_fixture::path_inside(folder_fd, name));
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }
};

// Puts a named pipe in the place of the entry `name` just before an archive
// is to take that name, as another program could while it is written; with
// `unnamed_files` false, the file system cannot make files without a name.
class PipeAtName : public fsops::FileSystem {
public:
    PipeAtName(QByteArray name, bool unnamed_files)
        : m_name(std::move(name))
        , m_unnamed_files(unnamed_files)
    {
    }
    bool swapped() const { return m_swapped; }

    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        if (!m_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }
    int link_open_file(int fd, int folder_fd, const QByteArray& name) override
    {
        swap(folder_fd, name);
        return FileSystem::link_open_file(fd, folder_fd, name);
    }
    int rename_at(int folder_fd, const QByteArray& from, const QByteArray& to, bool replace) override
    {
        swap(folder_fd, to);
        return FileSystem::rename_at(folder_fd, from, to, replace);
    }

private:
    void swap(int folder_fd, const QByteArray& name)
    {
        if (m_swapped || name != m_name)
            return;
        m_swapped = true;
        if (::unlinkat(folder_fd, name.constData(), 0) != 0 || ::mkfifoat(folder_fd, name.constData(), 0600) != 0)
            qFatal("PipeAtName: cannot put a pipe in place");
    }

    QByteArray m_name;
    bool m_unnamed_files;
    bool m_swapped = false;
};

// What another user can do to a folder of theirs inside the destination
// while an extraction runs: just before the `nth` file (from 0) is begun in
// the folder `folder`, it moves the folder to `moved_to` and puts a link to
// `outside` in its place, under its name.
class SwapBeforeFile : public fsops::FileSystem {
public:
    SwapBeforeFile(QString folder, QString outside, QString moved_to, int nth)
        : m_folder(std::move(folder))
        , m_outside(std::move(outside))
        , m_moved_to(std::move(moved_to))
        , m_nth(nth)
    {
    }

    bool swapped() const { return m_swapped; }

    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        if (flags & O_CREAT)
            begun_in(paths::dirname(fsops::decode(path)));
        return FileSystem::open_file(path, flags, mode);
    }
    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
            begun_in(paths::dirname(fs_fixture::path_inside(folder_fd, name)));
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }

private:
    void begun_in(const QString& folder)
    {
        if (folder != m_folder || m_swapped || m_begun++ != m_nth)
            return;
        m_swapped = ::rename(fsops::encode(m_folder).constData(), fsops::encode(m_moved_to).constData()) == 0
            && ::symlink(fsops::encode(m_outside).constData(), fsops::encode(m_folder).constData()) == 0;
    }

    QString m_folder;
    QString m_outside;
    QString m_moved_to;
    int m_nth;
    int m_begun = 0;
    bool m_swapped = false;
};

// The most descriptors this process held open at any call that opens one.
class DescriptorCount : public fsops::FileSystem {
public:
    qsizetype most = 0;

    static qsizetype open_now()
    {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    }

    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        most = std::max(most, open_now());
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }
};

using SwapBeforeNamedFile = WithoutUnnamedFiles<SwapBeforeFile>;

// What another user can do in two steps while an extraction runs: the
// `nth` time (from 0) a folder is entered at `folder`, that folder is moved
// to `moved_to` and a link to `first_text` put in its place; then, the
// first time a file is begun in `second_folder`, that folder is moved to
// `second_moved_to` and a link to `second_text` put in its place. A check
// by path made between the two steps passes; a write by path after them
// lands wherever the second link leads.
class TwoStepSwap : public fsops::FileSystem {
public:
    struct Step {
        QString folder;
        QString moved_to;
        QString text;
        bool done = false;
    };

    TwoStepSwap(Step first, int nth, Step second)
        : m_first(std::move(first))
        , m_nth(nth)
        , m_second(std::move(second))
    {
    }

    bool first_done() const { return m_first.done; }

    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        reached(fsops::decode(path), flags);
        return FileSystem::open_file(path, flags, mode);
    }
    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        reached(fs_fixture::path_inside(folder_fd, name), flags);
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }

private:
    void reached(const QString& path, int flags)
    {
        if ((flags & O_DIRECTORY) && path == m_first.folder && !m_first.done && m_entered++ == m_nth)
            take(m_first);
        const bool file_begun = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
        if (file_begun && m_first.done && paths::dirname(path) == m_second.folder && !m_second.done)
            take(m_second);
    }
    static void take(Step& step)
    {
        step.done = ::rename(fsops::encode(step.folder).constData(), fsops::encode(step.moved_to).constData()) == 0
            && ::symlink(fsops::encode(step.text).constData(), fsops::encode(step.folder).constData()) == 0;
    }

    Step m_first;
    int m_nth;
    int m_entered = 0;
    Step m_second;
};

// Another user's move of the folder `folder` to `moved_to`, just before the
// first time a walk climbs to a folder's parent through "..".
class MoveBeforeClimbing : public fsops::FileSystem {
public:
    MoveBeforeClimbing(QString folder, QString moved_to)
        : m_folder(std::move(folder))
        , m_moved_to(std::move(moved_to))
    {
    }

    bool moved() const { return m_moved; }

    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        if (name == ".." && !m_moved)
            m_moved = ::rename(fsops::encode(m_folder).constData(), fsops::encode(m_moved_to).constData()) == 0;
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }

private:
    QString m_folder;
    QString m_moved_to;
    bool m_moved = false;
};

// `block` with its header checksum filled in.
QByteArray with_checksum(QByteArray block)
{
    block.replace(148, 8, "        ");
    int sum = 0;
    for (const char c : block)
        sum += quint8(c);
    block.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
    return block;
}

QByteArray octal_field(qint64 value, int width)
{
    return QByteArray::number(value, 8).rightJustified(width - 1, '0') + '\0';
}

// One ustar header block for a member of `size` bytes of the kind `type`,
// linked to `link_name` when one is given.
QByteArray ustar_header(const QByteArray& name, char type, qint64 size, const QByteArray& link_name = QByteArray())
{
    QByteArray block(512, '\0');
    block.replace(0, name.size(), name);
    block.replace(100, 7, "0000644");
    block.replace(108, 7, "0000000");
    block.replace(116, 7, "0000000");
    block.replace(124, 11, QByteArray::number(size, 8).rightJustified(11, '0'));
    block.replace(136, 11, "14524437000");
    block[156] = type;
    block.replace(157, link_name.size(), link_name);
    block.replace(257, 8, QByteArray("ustar\0" "00", 8));
    return with_checksum(block);
}

// A GNU volume header ('V', the archive's label) whose size field holds -1.
QByteArray negative_volume_header(const QByteArray& label)
{
    QByteArray block = ustar_header(label, 'V', 0);
    block.replace(124, 12, QByteArray(12, '\xff'));
    block.replace(257, 8, QByteArray("ustar  \0", 8));
    return with_checksum(block);
}

// An old GNU sparse member ('S') of `real_size` bytes holding `pieces` (each
// at its offset), followed by the first `stored` bytes of their data: a
// member cut short when that is less than all of it. Its map goes on through
// `empty_extensions` extension blocks that hold no entries.
QByteArray gnu_sparse_member(const QByteArray& name, qint64 real_size, const QList<QPair<qint64, QByteArray>>& pieces,
                             qint64 stored, int empty_extensions = 0)
{
    QByteArray data;
    for (const auto& piece : pieces)
        data += piece.second;
    QByteArray block = ustar_header(name, 'S', stored);
    block.replace(257, 8, QByteArray("ustar  \0", 8));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        block.replace(386 + 24 * i, 12, octal_field(pieces.at(i).first, 12));
        block.replace(398 + 24 * i, 12, octal_field(pieces.at(i).second.size(), 12));
    }
    block.replace(483, 12, octal_field(real_size, 12));
    block[482] = empty_extensions > 0;
    QByteArray extensions;
    for (int i = 0; i < empty_extensions; ++i) {
        QByteArray extension(512, '\0');
        extension[504] = i + 1 < empty_extensions;
        extensions += extension;
    }
    QByteArray stored_data = data.left(stored);
    stored_data.append(QByteArray((512 - stored_data.size() % 512) % 512, '\0'));
    return with_checksum(block) + extensions + stored_data;
}

// `data` filled up to whole 512-byte blocks.
QByteArray in_blocks(QByteArray data)
{
    data.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
    return data;
}

// Entries by their names' bytes, as fs_fixture::tree_state_named gives them.
using NamedStates = QMap<QByteArray, QByteArray>;

// A pax header for the member `name` holding `records` ("key=value"), or
// nothing when there are none.
QByteArray pax_header(const QByteArray& name, const QList<QByteArray>& records)
{
    if (records.isEmpty())
        return QByteArray();
    QByteArray lines;
    for (const QByteArray& record : records) {
        // The length counts the whole record, its own digits included.
        const QByteArray body = " " + record + "\n";
        QByteArray line = QByteArray::number(body.size() + 2) + body;
        if (line.size() != body.size() + 2)
            line = QByteArray::number(body.size() + 3) + body;
        lines += line;
    }
    return ustar_header("PaxHeader/" + name, 'x', lines.size()) + in_blocks(lines);
}

// A member with its data, preceded by a pax header holding `records` when
// there are any.
QByteArray tar_member(const QByteArray& name, const QByteArray& data, const QList<QByteArray>& records)
{
    return pax_header(name, records) + ustar_header(name, '0', data.size()) + in_blocks(data);
}

QByteArray tar_member(const QByteArray& name, const QByteArray& data, const QByteArray& record = QByteArray())
{
    return tar_member(name, data, record.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{record});
}

// `zip`, a zip file without a comment, with its end record moved to a zip64
// end record that gives the central directory's size and offset as
// `directory_size` and `directory_offset`.
QByteArray with_zip64_end(const QByteArray& zip, quint64 directory_size, quint64 directory_offset)
{
    const auto field = [](quint64 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out += char(value >> (8 * i) & 0xff);
        return out;
    };
    const qsizetype end = zip.size() - 22;
    const QByteArray count = zip.mid(end + 10, 2) + QByteArray(6, '\0');
    QByteArray bytes = zip.left(end);
    const qsizetype record_at = bytes.size();
    bytes += QByteArray("PK\x06\x06", 4) + field(44, 8) + field(45, 2) + field(45, 2) + field(0, 4) + field(0, 4) + count
        + count + field(directory_size, 8) + field(directory_offset, 8);
    bytes += QByteArray("PK\x06\x07", 4) + field(0, 4) + field(record_at, 8) + field(1, 4);
    bytes += QByteArray("PK\x05\x06", 4) + field(0, 4) + QByteArray(12, '\xff') + field(0, 2);
    return bytes;
}

// The most memory, in KiB, that termrun held running `line` in `folder`.
long peak_memory_of(const QString& folder, const QString& line)
{
    const QByteArray program = QFile::encodeName(program_dir() + "/termrun");
    const QByteArray where = QFile::encodeName(folder);
    const QByteArray text = line.toUtf8();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(program.constData(), "termrun", "-C", where.constData(), "-n", text.constData(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// The most bytes any regular file open in the process `pid` holds, among
// the files in `folder` itself (named or not).
qint64 largest_open_file_in(qint64 pid, const QString& folder)
{
    qint64 largest = -1;
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString entry = descriptors + '/' + fd;
        struct stat st {};
        if (QFileInfo(QFile::symLinkTarget(entry)).absolutePath() == folder
            && ::stat(QFile::encodeName(entry).constData(), &st) == 0 && S_ISREG(st.st_mode))
            largest = std::max(largest, qint64(st.st_size));
    }
    return largest;
}

qint64 allocated_bytes(const QString& path)
{
    return qint64(fsops::status(path)->st_blocks) * 512;
}

// What stands in `folder` of `tree`, in name order and in the form
// command_fixture::build takes ("dir/", "name=text", "name@target"), with
// " [N names]" after an entry that has more than one.
QStringList contents(const TempTree& tree, const QString& folder)
{
    QStringList lines;
    for (const QString& entry : tree.listing()) {
        if (!entry.startsWith(folder + '/') || entry == folder + '/')
            continue;
        const QString name = entry.mid(folder.size() + 1);
        const struct stat st = fs_fixture::link_status_of(tree.path(entry));
        QString line = name;
        if (S_ISLNK(st.st_mode))
            line += '@' + fsops::read_link(tree.path(entry));
        else if (S_ISREG(st.st_mode))
            line += '=' + QString::fromUtf8(tree.read_file(entry));
        if (st.st_nlink > 1 && !S_ISDIR(st.st_mode))
            line += QStringLiteral(" [%1 names]").arg(st.st_nlink);
        lines.append(line);
    }
    return lines;
}

// `data` through the filter program `program`, or nothing when it cannot run.
QByteArray filtered(const QString& program, const QStringList& args, const QByteArray& data)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return QByteArray();
    QProcess process;
    process.start(program, args);
    process.write(data);
    process.closeWriteChannel();
    process.waitForFinished(20000);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// A file name that is not UTF-8 (a Latin-1 byte; one amid valid UTF-8)
// and, beside them, the decoys "?" and U+FFFD in UTF-8 where the byte
// stands.
QList<QByteArray> file_names_beside_decoys()
{
    return {"caf\xe9.txt", "\xc3\xa9t\xe9-\xe6\x97\xa5.txt", "caf?.txt", "caf\xef\xbf\xbd.txt"};
}

// Hard links cross to another file system, which refuses them, and that
// file system is nearly full: from the first refusal on, no file may grow
// past `room` bytes.
class FullOtherFileSystem : public FailingFileSystem {
public:
    explicit FullOtherFileSystem(rlim_t room)
        : FailingFileSystem(QStringLiteral("hard_link"), QString(), EXDEV)
        , m_room(room)
    {
    }
    int hard_link_at(int from_folder_fd, const QByteArray& from, int to_folder_fd, const QByteArray& to) override
    {
        if (!m_limit)
            m_limit.emplace(m_room);
        return FailingFileSystem::hard_link_at(from_folder_fd, from, to_folder_fd, to);
    }

private:
    rlim_t m_room;
    std::optional<FileSizeLimit> m_limit;
};

// Each writer of archives, as the words of a command line that makes the
// archive A.zip of the folder T.
const QList<QStringList> ARCHIVE_WRITERS{
    {"tar", "-czf", "A.zip", "T"}, {"tar", "-cf", "A.zip", "T"}, {"zip", "-rq", "A.zip", "T"}};

// The command and its option, naming a row.
QByteArray writer_name(const QStringList& line)
{
    return line.mid(0, 2).join(' ').toUtf8();
}

// The error line of the writer `line` for `reason`.
QString writer_error(const QStringList& line, const QString& reason)
{
    return (line.first() == "zip" ? "zip: error: " : "tar: Error: ") + reason;
}

} // namespace

class TestArchiveCommands : public QObject {
    Q_OBJECT

    CommandRegistry m_registry;

    Command& command(const QString& name) { return *m_registry.get_command(name); }

private Q_SLOTS:
    void initTestCase() { register_builtin_commands(m_registry); }

    void registration_and_answers()
    {
        QStringList names;
        for (Command* c : m_registry.list_commands())
            names.append(c->name);
        QVERIFY(names.indexOf("tar") + 1 == names.indexOf("zip") && names.indexOf("zip") + 1 == names.indexOf("unzip"));
        QCOMPARE(command("tar").description, QStringLiteral("Store, list or extract files in an archive (v0.1.0)"));
        QCOMPARE(command("zip").description, QStringLiteral("Package and compress (archive) files (v0.1.0)"));
        QCOMPARE(command("unzip").description,
                 QStringLiteral("List, test and extract compressed files in a ZIP archive (v0.1.0)"));
        TempTree tree;
        build(tree, {"docs/a.txt"});
        RecordingSession session(tree.root());
        QCOMPARE(run(command("tar"), session, {"-cvf", "a.tar", "docs", "--help"}).split('\n').mid(8),
                 QStringList({"  -f, --file=ARCHIVE use archive file or device ARCHIVE",
                              "  -z, --gzip         filter the archive through gzip",
                              "  --version          output version information and exit",
                              "  --help             display this help and exit"}));
        QCOMPARE(run(command("tar"), session, {"-f", "--version", "--help"}), QStringLiteral("tar (Quillbarrow Terminal) 0.1.0"));
        QCOMPARE(run(command("zip"), session, {"a", "b", "--version"}), QStringLiteral("zip (Quillbarrow Terminal) 0.1.0"));
        QCOMPARE(run(command("unzip"), session, {"-d", "--version"}), QStringLiteral("unzip (Quillbarrow Terminal) 0.1.0"));
        QCOMPARE(run(command("zip"), session, {"--help"}).split('\n').first(),
                 QStringLiteral("Usage: zip [OPTION]... [zipfile] [file]..."));
        QCOMPARE(run(command("unzip"), session, {"--help"}).split('\n').at(5),
                 QStringLiteral("  -d dir               extract files into exdir"));
        QCOMPARE(tree.listing(), QStringList({"docs/", "docs/a.txt"}));
    }

    void messages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("new_entries");
        const QStringList none;
        QTest::newRow("tar alone") << "tar" << none << "tar: must specify one of -c, -x, -t" << none;
        QTest::newRow("tar -c") << "tar" << QStringList({"-c"})
                                << "tar: refusing to read/write to terminal (missing -f option)" << none;
        QTest::newRow("tar -cf") << "tar" << QStringList({"-cf"}) << "tar: option requires an argument -- f" << none;
        QTest::newRow("tar --file last") << "tar" << QStringList({"-c", "--file"})
                                         << "tar: option '--file' requires an argument" << none;
        QTest::newRow("tar --file= empty") << "tar" << QStringList({"-c", "--file=", "docs"})
                                           << "tar: refusing to read/write to terminal (missing -f option)" << none;
        QTest::newRow("f ends the group") << "tar" << QStringList({"-fcv", "a.tar", "docs"})
                                          << "tar: must specify one of -c, -x, -t" << none;
        QTest::newRow("no leading dash") << "tar" << QStringList({"czvf", "a.tar", "docs"})
                                         << "tar: must specify one of -c, -x, -t" << none;
        QTest::newRow("nothing to store") << "tar" << QStringList({"-cf", "a.tar"})
                                          << "tar: cowardly refusing to create an empty archive" << none;
        QTest::newRow("missing operand, archive still made")
            << "tar" << QStringList({"-cvf", "a.tar", "missing", "docs/"})
            << "tar: missing: Cannot stat: No such file or directory\ndocs/" << QStringList({"a.tar"});
        QTest::newRow("tar missing archive") << "tar" << QStringList({"-xf", "nope.tar"})
                                             << "tar: nope.tar: Cannot open: No such file or directory" << none;
        QTest::newRow("tar on a text file") << "tar" << QStringList({"-tf", "docs/a.txt"})
                                            << "tar: Error: Unrecognized archive format" << none;
        QTest::newRow("tar in a missing folder")
            << "tar" << QStringList({"-cf", "no/where.tar", "docs"})
            << "tar: Error: No such file or directory: '<root>/no/where.tar'" << none;

        QTest::newRow("zip one operand") << "zip" << QStringList({"a.zip"}) << "zip: error: missing zipfile or input files"
                                         << none;
        QTest::newRow("zip a missing input") << "zip" << QStringList({"out", "missing"})
                                             << "zip: warning: missing: No such file or directory" << QStringList({"out.zip"});
        QTest::newRow("zip keeps its own case of .ZIP") << "zip" << QStringList({"-q", "Backup.ZIP", "docs/a.txt"}) << ""
                                                       << QStringList({"Backup.ZIP"});
        // Info-ZIP's zip reads a value after these: here it would name the
        // archive, or a file to store.
        const QString zip_option = QStringLiteral("zip: error: option %1 is not supported");
        QTest::newRow("zip -P") << "zip" << QStringList({"-P", "secret", "out", "docs/a.txt"}) << zip_option.arg("-P")
                                << none;
        QTest::newRow("zip -x") << "zip" << QStringList({"-r", "out", "docs", "-x", "docs/a.txt"})
                                << zip_option.arg("-x") << none;
        QTest::newRow("zip -ds") << "zip" << QStringList({"-ds", "10m", "out", "docs/a.txt"}) << zip_option.arg("-ds")
                                 << none;
        QTest::newRow("zip -lf") << "zip" << QStringList({"-qlf", "log", "out", "docs/a.txt"}) << zip_option.arg("-lf")
                                 << none;
        QTest::newRow("zip --output-file") << "zip" << QStringList({"--output-file", "new", "out", "docs/a.txt"})
                                           << zip_option.arg("--output-file") << none;
        QTest::newRow("zip -d") << "zip" << QStringList({"-d", "out", "docs/a.txt"}) << zip_option.arg("-d") << none;
        QTest::newRow("zip takes -9, -l and -dd") << "zip" << QStringList({"-9", "-l", "-qdd", "out", "docs/a.txt"})
                                                  << "" << QStringList({"out.zip"});
        QTest::newRow("unzip alone") << "unzip" << none << "unzip: error: missing zipfile" << none;
        QTest::newRow("unzip -d last") << "unzip" << QStringList({"a.zip", "-d"}) << "unzip: option requires an argument -- d"
                                       << none;
        QTest::newRow("unzip missing names the word") << "unzip" << QStringList({"backup"})
                                                      << "unzip: cannot find or open backup" << none;
        QTest::newRow("unzip a text file") << "unzip" << QStringList({"docs/a.txt"})
                                           << "unzip: docs/a.txt: not a valid zip file" << none;
    }

    void messages()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QFETCH(QStringList, new_entries);
        TempTree tree;
        build(tree, {"docs/a.txt=text"});
        RecordingSession session(tree.root());
        int calls = 0;
        QCOMPARE(run(command(name), session, args, &calls), expand(tree, expected));
        QCOMPARE(calls, expected.isEmpty() ? 0 : 1);
        QStringList want = QStringList({"docs/", "docs/a.txt"}) + new_entries;
        want.sort();
        QCOMPARE(tree.listing(), want);
    }

    void one_compression_layer_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString not_tar = QStringLiteral("tar: Error: Unrecognized archive format");
        // That one's own check value does not match, whatever the layer.
        const QString bad_check = QStringLiteral("tar: Error: damaged gzip data: incorrect data check");
        const QByteArray tar = tar_member("a.txt", "a") + QByteArray(1024, '\0');
        QTest::newRow("gzip of itself, listed") << recursive_gz() << "tar" << QStringList({"-tf", "x.gz"}) << bad_check;
        QTest::newRow("gzip of itself, extracted") << recursive_gz() << "tar" << QStringList({"-xvf", "x.gz"})
                                                   << bad_check;
        QTest::newRow("tar in two gzip layers") << archive_builder::gzip(archive_builder::gzip(tar)) << "tar"
                                                << QStringList({"-xf", "x.gz"}) << not_tar;
        QTest::newRow("tar in one gzip layer") << archive_builder::gzip(tar) << "tar" << QStringList({"-tf", "x.gz"})
                                               << "a.txt";
        const QByteArray compress_twice =
            archive_builder::compressed(archive_builder::compressed(tar, Compression::Compress), Compression::Compress);
        QTest::newRow("tar in two compress layers, listed") << compress_twice << "tar" << QStringList({"-tf", "x.gz"})
                                                            << not_tar;
        QTest::newRow("tar in two compress layers, extracted") << compress_twice << "tar"
                                                               << QStringList({"-xf", "x.gz"}) << not_tar;
        QTest::newRow("gzip of itself, unzip -l") << recursive_gz() << "unzip" << QStringList({"-l", "x.gz"})
                                                  << "unzip: x.gz: not a valid zip file";
        QTest::newRow("gzip of itself, unzip") << recursive_gz() << "unzip" << QStringList({"x.gz"})
                                               << "unzip: x.gz: not a valid zip file";
    }

    // A compressed stream inside another is not unpacked in turn: a file
    // that holds itself compressed would never end.
    void one_compression_layer()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        TempTree tree;
        tree.write_file("x.gz", archive);
        RecordingSession session(tree.root());
        QCOMPARE(run(command(name), session, args), expected);
        QCOMPARE(tree.listing(), QStringList({"x.gz"}));
    }

    void tar_reads_each_compression_it_accepts_data()
    {
        QTest::addColumn<Compression>("compression");
        QTest::addColumn<QStringList>("tool"); // a program that compresses instead, and its words
        const QStringList library;
        QTest::newRow("gzip") << Compression::Gzip << library;
        QTest::newRow("bzip2") << Compression::Bzip2 << library;
        QTest::newRow("xz") << Compression::Xz << library;
        QTest::newRow("zstd") << Compression::Zstd << library;
        QTest::newRow("lz4") << Compression::Lz4 << library;
        QTest::newRow("lzip") << Compression::Lzip << library;
        QTest::newRow("compress") << Compression::Compress << library;
        // These begin with a skippable frame and with lz4's legacy frame.
        QTest::newRow("parallel zstd") << Compression::None << QStringList({"pzstd", "-q", "-c"});
        QTest::newRow("lz4 legacy") << Compression::None << QStringList({"lz4", "-l", "-q", "-c"});
    }

    // Every compression the reader takes lists and extracts as the plain
    // tar does, and every damage to it is an error: none may crash.
    void tar_reads_each_compression_it_accepts()
    {
        QFETCH(Compression, compression);
        QFETCH(QStringList, tool);
        // Data that does not compress, so that half the stream is half the tar.
        QByteArray data(8 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        const QByteArray tar = tar_member("a.txt", data) + QByteArray(1024, '\0');
        const QByteArray archive = tool.isEmpty() ? archive_builder::compressed(tar, compression)
                                                  : filtered(tool.first(), tool.mid(1), tar);
        if (archive.isEmpty())
            QSKIP("the compressing program is missing");
        TempTree tree;
        tree.write_file("x", archive);
        tree.write_file("out/a.txt", "old");
        RecordingSession session(tree.path("out"));
        QCOMPARE(run(command("tar"), session, {"-tf", "../x"}), QStringLiteral("a.txt"));
        QCOMPARE(run(command("tar"), session, {"-xf", "../x"}), QString());
        QCOMPARE(tree.read_file("out/a.txt"), data);

        const QByteArray junk(64, '\xa5');
        for (const QByteArray& damaged : {archive.left(archive.size() / 2), archive.left(2), archive.left(2) + junk,
                                          archive.left(4) + junk}) {
            tree.write_file("x", damaged);
            tree.write_file("out/a.txt", "old");
            for (const QString mode : {"-tf", "-xf"}) {
                const QStringList lines = run(command("tar"), session, {mode, "../x"}).split('\n');
                QVERIFY2(lines.last().startsWith("tar: Error: "), qPrintable(damaged.left(8).toHex() + ": " + lines.join('|')));
            }
            QCOMPARE(tree.read_file("out/a.txt"), QByteArray("old"));
        }
    }

    void tar_creates_and_lists()
    {
        TempTree tree;
        build(tree, {"Work/docs/a.txt=alpha", "Work/docs/B.txt=beta", "Work/b.txt=bee", "Work/docs/link@a.txt"});
        RecordingSession session(tree.path("Work"));

        QCOMPARE(run(command("tar"), session, {"-cvf", "out.tar", "docs", "b.txt"}), QStringLiteral("docs\nb.txt"));
        QCOMPARE(tar_member_names(tree.path("Work/out.tar")),
                 QStringList({"docs/", "docs/B.txt", "docs/a.txt", "docs/link", "b.txt"}));
        QCOMPARE(run(command("tar"), session, {"-tf", "out.tar"}), QStringLiteral("docs\ndocs/B.txt\ndocs/a.txt\ndocs/link\nb.txt"));
        QCOMPARE(run(command("tar"), session, {"-tvf", "out.tar"}), run(command("tar"), session, {"-tf", "out.tar"}));
        QCOMPARE(run(command("tar"), session, {"-x", "--list", "-f", "out.tar"}).count('\n'), 4);

        QCOMPARE(run(command("tar"), session, {"-czf", "out.tar", "."}), QString());
        QVERIFY(tree.read_file("Work/out.tar").startsWith("\x1f\x8b"));
        QCOMPARE(run(command("tar"), session, {"--list", "--file=out.tar"}),
                 QStringLiteral("Work\nWork/b.txt\nWork/docs\nWork/docs/B.txt\nWork/docs/a.txt\nWork/docs/link"));
    }

    void tar_extracts_everything_replacing_files()
    {
        TempTree tree;
        archive_builder::write_tar(tree.path("a.tar"),
                                   {folder("docs/"), file("docs/a.txt", "new", 04777), file("docs/ro.txt", "r", 0400),
                                    file("docs/grp.txt", "g", 0070), archive_builder::symlink("docs/link", "a.txt"),
                                    archive_builder::hard_link("docs/hard.txt", "docs/a.txt"), file("/etc/x", "rooted")},
                                   archive_builder::Compression::Gzip);
        tree.write_file("docs/a.txt", "old");
        RecordingSession session(tree.root());
        QCOMPARE(run(command("tar"), session, {"-xvf", "a.tar"}),
                 QStringLiteral("docs\ndocs/a.txt\ndocs/ro.txt\ndocs/grp.txt\ndocs/link\ndocs/hard.txt\n/etc/x"));
        QCOMPARE(tree.read_file("docs/a.txt"), QByteArray("new"));
        QCOMPARE(tree.read_file("docs/hard.txt"), QByteArray("new"));
        QCOMPARE(fsops::read_link(tree.path("docs/link")), QStringLiteral("a.txt"));
        QCOMPARE(tree.read_file("etc/x"), QByteArray("rooted"));
        QCOMPARE(mode_of(tree.path("docs/a.txt")), 0755u);
        QCOMPARE(mode_of(tree.path("docs/ro.txt")), 0600u);
        QCOMPARE(mode_of(tree.path("docs/grp.txt")), 0640u);
        QCOMPARE(qint64(fsops::status(tree.path("docs"))->st_mtime), 1700000000);
        QCOMPARE(qint64(fsops::status(tree.path("docs/ro.txt"))->st_mtime), 1700000000);
    }

    // a.tar and a.zip, each holding a.txt and b.txt with "new" in them.
    static void write_new_ab_archives(TempTree& tree)
    {
        const QList<archive_builder::Member> members{file("a.txt", "new"), file("b.txt", "new")};
        archive_builder::write_tar(tree.path("a.tar"), members);
        archive_builder::write_zip(tree.path("a.zip"), members);
    }

    // Extraction writes every member into the current folder, replacing
    // files without asking. A word that asks for less (a member name, -k,
    // -n) or for elsewhere (-C, -p, -d) stops it, named, before anything is
    // written.
    void extraction_refuses_words_it_does_not_carry_out_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString tar_option = QStringLiteral("tar: Error: option %1 is not supported");
        const QString unzip_option = QStringLiteral("unzip: error: option %1 is not supported");
        QTest::newRow("tar -C") << "tar" << QStringList({"-xf", "a.tar", "-C", "out"}) << tar_option.arg("-C");
        QTest::newRow("tar -k") << "tar" << QStringList({"-xkf", "a.tar"}) << tar_option.arg("-k");
        QTest::newRow("tar -k, verbose") << "tar" << QStringList({"-xvkf", "a.tar"}) << tar_option.arg("-k");
        QTest::newRow("tar --keep-old-files") << "tar" << QStringList({"-x", "--keep-old-files", "a.tar"})
                                              << tar_option.arg("--keep-old-files");
        QTest::newRow("tar -O") << "tar" << QStringList({"-xOf", "a.tar"}) << tar_option.arg("-O");
        QTest::newRow("tar -p") << "tar" << QStringList({"-xpf", "a.tar"}) << tar_option.arg("-p");
        QTest::newRow("tar, a member") << "tar" << QStringList({"-xf", "a.tar", "a.txt"})
                                       << "tar: Error: member names are not supported: a.txt";
        QTest::newRow("unzip -n") << "unzip" << QStringList({"-n", "a.zip"}) << unzip_option.arg("-n");
        QTest::newRow("unzip -p") << "unzip" << QStringList({"-p", "a.zip", "a.txt"}) << unzip_option.arg("-p");
        QTest::newRow("unzip -x") << "unzip" << QStringList({"a.zip", "-x", "b.txt"}) << unzip_option.arg("-x");
        QTest::newRow("unzip -t") << "unzip" << QStringList({"-t", "a.zip"}) << unzip_option.arg("-t");
        QTest::newRow("unzip, a member") << "unzip" << QStringList({"a.zip", "a.txt"})
                                         << "unzip: error: member names are not supported: a.txt";
        QTest::newRow("unzip, a member, into a new folder")
            << "unzip" << QStringList({"a.zip", "a.txt", "-d", "new"})
            << "unzip: error: member names are not supported: a.txt";
    }

    void extraction_refuses_words_it_does_not_carry_out()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        TempTree tree;
        write_new_ab_archives(tree);
        build(tree, {"a.txt=old", "b.txt=old", "out/"});
        const QStringList before = tree.listing();
        RecordingSession session(tree.root());
        QCOMPARE(run(command(name), session, args), expected);
        QCOMPARE(tree.listing(), before);
        QCOMPARE(tree.read_file("a.txt"), QByteArray("old"));
        QCOMPARE(tree.read_file("b.txt"), QByteArray("old"));
    }

    // What only changes how much is printed, a compression reading finds
    // anyway, and unzip's -o (it replaces without asking anyway) go with
    // extraction; listing lists whatever else is asked.
    void extraction_takes_words_that_change_nothing_it_writes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString inflated = QStringLiteral("Archive:  a.zip\n  inflating: a.txt\n  inflating: b.txt");
        QTest::newRow("tar -xvjf") << "tar" << QStringList({"-xvjf", "a.tar"}) << "a.txt\nb.txt";
        QTest::newRow("tar -xJf") << "tar" << QStringList({"-xJf", "a.tar"}) << "";
        QTest::newRow("tar -xaf") << "tar" << QStringList({"-xaf", "a.tar"}) << "";
        QTest::newRow("tar -xzf") << "tar" << QStringList({"-xzf", "a.tar"}) << "";
        QTest::newRow("tar --bzip2") << "tar" << QStringList({"--bzip2", "--extract", "--file=a.tar"}) << "";
        QTest::newRow("tar -t, a member and -C") << "tar" << QStringList({"-tf", "a.tar", "a.txt", "-C", "out"})
                                                 << "a.txt\nb.txt";
        QTest::newRow("unzip -oq") << "unzip" << QStringList({"-oq", "a.zip"}) << inflated;
        QTest::newRow("unzip -v") << "unzip" << QStringList({"-v", "a.zip"}) << inflated;
    }

    void extraction_takes_words_that_change_nothing_it_writes()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        TempTree tree;
        write_new_ab_archives(tree);
        build(tree, {"a.txt=old", "b.txt=old"});
        RecordingSession session(tree.root());
        QCOMPARE(run(command(name), session, args), expected);
        const QByteArray now = args.first().startsWith("-t") ? "old" : "new";
        QCOMPARE(tree.read_file("a.txt"), now);
        QCOMPARE(tree.read_file("b.txt"), now);
        QCOMPARE(tree.listing(), QStringList({"a.tar", "a.txt", "a.zip", "b.txt"}));
    }

    void tar_hard_links_data()
    {
        using archive_builder::hard_link;
        using archive_builder::symlink;
        QTest::addColumn<QList<archive_builder::Member>>("members");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("refused"); // the system refuses hard links
        QTest::addColumn<QStringList>("after");
        const QList<archive_builder::Member> to_links{file("target", "T"), symlink("l", "target"), hard_link("h", "l"),
                                                      symlink("d", "nowhere"), hard_link("dh", "d")};
        const QList<archive_builder::Member> over_a_file{file("t.txt", "new"), hard_link("a.txt", "t.txt")};
        for (const bool refused : {false, true}) {
            const char* how = refused ? "refused" : "made";
            // As the system's tar stores a file given twice.
            QTest::addRow("a link naming itself, %s", how)
                << QList<archive_builder::Member>{folder("docs/"), file("docs/a.txt", "text"), folder("docs/"),
                                                  hard_link("docs/a.txt", "docs/a.txt")}
                << QStringList() << refused << QStringList({"docs/", "docs/a.txt=text"});
            QTest::addRow("a link to a missing file, %s", how)
                << QList<archive_builder::Member>{hard_link("a.txt", "missing.txt")} << QStringList({"a.txt=GOOD"})
                << refused << QStringList({"a.txt=GOOD"});
            QTest::addRow("links to symbolic links, %s", how)
                << to_links << QStringList() << refused
                << (refused ? QStringList({"d@nowhere", "dh@nowhere", "h@target", "l@target", "target=T"})
                            : QStringList({"d@nowhere [2 names]", "dh@nowhere [2 names]", "h@target [2 names]",
                                           "l@target [2 names]", "target=T"}));
            QTest::addRow("a link over a file, %s", how)
                << over_a_file << QStringList({"a.txt=old"}) << refused
                << (refused ? QStringList({"a.txt=new", "t.txt=new"})
                            : QStringList({"a.txt=new [2 names]", "t.txt=new [2 names]"}));
        }
    }

    // A hard link is made under a temporary name and put in place only once
    // made, so a link that cannot be made never costs the file there. It
    // links the entry it names, a symbolic link too; refused, it is a copy
    // of what this extraction made there, or nothing.
    void tar_hard_links()
    {
        QFETCH(QList<archive_builder::Member>, members);
        QFETCH(QStringList, before);
        QFETCH(bool, refused);
        QFETCH(QStringList, after);
        TempTree tree;
        archive_builder::write_tar(tree.path("a.tar"), members);
        tree.make_dir("cwd");
        for (const QString& spec : before)
            build(tree, {"cwd/" + spec});
        RecordingSession session(tree.path("cwd"));
        std::optional<ScopedFailure> refusal;
        if (refused)
            refusal.emplace(QStringLiteral("hard_link"), QString(), EXDEV);
        QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}), QString());
        QCOMPARE(contents(tree, "cwd"), after);
    }

    // A copy made for want of a link is written whole under a temporary
    // name before it takes the member's name, as every member is.
    void tar_copies_a_refused_hard_link_whole_or_not_at_all()
    {
        TempTree tree;
        archive_builder::write_tar(tree.path("a.tar"),
                                   {file("big", QByteArray(64 * 1024, 'b')), archive_builder::hard_link("copy", "big")});
        tree.write_file("cwd/copy", "GOOD");
        RecordingSession session(tree.path("cwd"));
        QString output;
        {
            FullOtherFileSystem full(16 * 1024);
            platform::ScopedOverride<fsops::FileSystem> seam(full);
            output = run(command("tar"), session, {"-xf", "../a.tar"});
        }
        QVERIFY2(output.startsWith("tar: Error: File too large"), qPrintable(output));
        QCOMPARE(contents(tree, "cwd"), QStringList({"big=" + QString(64 * 1024, 'b'), "copy=GOOD"}));
    }

    void tar_copies_a_refused_hard_link_with_its_holes()
    {
        const qint64 size = 64 * 1024 * 1024;
        const QByteArray data(512, 'd');
        TempTree tree;
        tree.write_file("a.tar", gnu_sparse_member("sp", size, {{0, data}, {size / 2, data}}, 2 * data.size())
                                     + ustar_header("copy", '1', 0, "sp") + QByteArray(1024, '\0'));
        RecordingSession session(tree.path("cwd"));
        tree.make_dir("cwd");
        {
            ScopedFailure refusal(QStringLiteral("hard_link"), QString(), EXDEV);
            QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}), QString());
        }
        QFile copy(tree.path("cwd/copy"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.size(), size);
        QCOMPARE(copy.read(512), data);
        QVERIFY(copy.seek(size / 2));
        QCOMPARE(copy.read(513), data + '\0');
        QCOMPARE(fs_fixture::link_status_of(tree.path("cwd/copy")).st_nlink, nlink_t(1));
        QVERIFY2(allocated_bytes(tree.path("cwd/copy")) < 1024 * 1024,
                 qPrintable(QString::number(allocated_bytes(tree.path("cwd/copy")))));
    }

    void tar_member_checks_data()
    {
        QTest::addColumn<QList<archive_builder::Member>>("members");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("listing");
        using archive_builder::symlink;
        QTest::newRow("climbing out")
            << QList<archive_builder::Member>{file("first.txt", "1"), file("../evil.txt", "x"), file("last.txt", "3")}
            << "tar: Error: '../evil.txt' would be extracted to '<realparent>/evil.txt', which is outside the destination"
            << QStringList({"first.txt"});
        QTest::newRow("a link out")
            << QList<archive_builder::Member>{symlink("up", "..")}
            << "tar: Error: 'up' would link to '<realparent>', which is outside the destination" << QStringList();
        QTest::newRow("an absolute link")
            << QList<archive_builder::Member>{symlink("etc", "/etc")} << "tar: Error: 'etc' is a link to an absolute path"
            << QStringList();
        QTest::newRow("a link, then a link out through it")
            << QList<archive_builder::Member>{symlink("a", "b"), symlink("b", ".."), file("a/x", "x")}
            << "tar: Error: 'b' would link to '<realparent>', which is outside the destination" << QStringList({"a"});
        QTest::newRow("a file through a link already there")
            << QList<archive_builder::Member>{file("out/x.txt", "x")}
            << "tar: Error: 'out/x.txt' would be extracted to '<realparent>/outside/x.txt', which is outside the destination"
            << QStringList({"out"});
        // Where the link leads decides; it stays.
        QTest::newRow("a file over a link already there")
            << QList<archive_builder::Member>{file("out", "x")}
            << "tar: Error: 'out' would be extracted to '<realparent>/outside', which is outside the destination"
            << QStringList({"out"});
        QTest::newRow("a hard link out")
            << QList<archive_builder::Member>{archive_builder::hard_link("h", "../outside/secret")}
            << "tar: Error: 'h' would link to '<realparent>/outside/secret', which is outside the destination"
            << QStringList();
        // The new name of a symbolic link leads where its text does from
        // the new name's own folder.
        QTest::newRow("a hard link to a symbolic link that leads out from its new place")
            << QList<archive_builder::Member>{folder("a/b/"), symlink("a/b/l", "../.."),
                                              archive_builder::hard_link("h", "a/b/l")}
            << "tar: Error: 'h' would link to '<realabove>', which is outside the destination"
            << QStringList({"a/", "a/b/", "a/b/l"});
        archive_builder::Member fifo = file("pipe", QByteArray());
        fifo.kind = archive_builder::Member::Kind::Fifo;
        QTest::newRow("a special file") << QList<archive_builder::Member>{fifo} << "tar: Error: 'pipe' is a special file"
                                        << QStringList();
        // A name with ".." is refused: one that leads out says where to.
        QTest::newRow("up through a link")
            << QList<archive_builder::Member>{folder("a/b/"), symlink("l", "a/b"), file("l/../../in.txt", "x")}
            << "tar: Error: 'l/../../in.txt' would be extracted to '<realparent>/in.txt', which is outside the destination"
            << QStringList({"a/", "a/b/", "l"});
        QTest::newRow("up and down again")
            << QList<archive_builder::Member>{folder("a/"), file("a/../b.txt", "x")}
            << "tar: Error: 'a/../b.txt' has '..' in its name" << QStringList({"a/"});
        // Each link leads inside when it is made; replacing one on the way
        // afterwards must not leave another leading out.
        QTest::newRow("a link in a chain swapped to lead out")
            << QList<archive_builder::Member>{folder("sub/"), folder("sub/deep/"), symlink("sub/up", "deep"),
                                              symlink("esc", "sub/up/../.."), symlink("sub/up", "..")}
            << "tar: Error: 'esc' would link to '<realabove>', which is outside the destination"
            << QStringList({"sub/", "sub/deep/", "sub/up"});
        QTest::newRow("up through a link and out")
            << QList<archive_builder::Member>{symlink("l", "."), file("l/../x.txt", "x")}
            << "tar: Error: 'l/../x.txt' has '..' in its name" << QStringList({"l"});
        // A link on the way is never followed, even one that leads inside.
        QTest::newRow("a file through a link inside")
            << QList<archive_builder::Member>{folder("a/"), symlink("l", "a"), file("l/x.txt", "x")}
            << "tar: Error: 'l/x.txt' would be extracted through the symbolic link '<realparent>/cwd/l'"
            << QStringList({"a/", "l"});
    }

    void tar_member_checks()
    {
        QFETCH(QList<archive_builder::Member>, members);
        QFETCH(QString, error);
        QFETCH(QStringList, listing);
        TempTree tree;
        build(tree, {"outside/secret=s", "cwd/", "archive/"});
        if (QString::fromLatin1(QTest::currentDataTag()).contains("a link already there"))
            build(tree, {"cwd/out@../outside"});
        archive_builder::write_tar(tree.path("archive/evil.tar"), members);
        RecordingSession session(tree.path("cwd"));
        const QString real_parent = fsops::real_path(tree.root());
        QCOMPARE(run(command("tar"), session, {"-xf", "../archive/evil.tar"}),
                 QString(error).replace("<realparent>", real_parent).replace("<realabove>", paths::dirname(real_parent)));
        QStringList left;
        for (const QString& entry : tree.listing()) {
            if (entry.startsWith("cwd/") && entry != "cwd/")
                left.append(entry.mid(4));
        }
        QCOMPARE(left, listing);
        QCOMPARE(tree.read_file("outside/secret"), QByteArray("s"));
        QCOMPARE(tree.listing().filter(QRegularExpression("^(?!cwd/)")),
                 QStringList({"archive/", "archive/evil.tar", "outside/", "outside/secret"}));
    }

    void tar_never_writes_through_a_link_put_in_place_of_a_held_folder_data()
    {
        QTest::addColumn<QList<archive_builder::Member>>("members");
        QTest::addColumn<bool>("swapped"); // by another user, before d/b is begun
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("listing");
        // The folder checked when d/a was made is where d/b goes, wherever
        // it has been moved.
        QTest::newRow("by another user between members")
            << QList<archive_builder::Member>{folder("d/"), file("d/a", "A"), file("d/b", "B")} << true << QString()
            << QStringList({"cwd/", "cwd/d", "cwd/moved/", "cwd/moved/a", "cwd/moved/b"});
        // A member never replaces a folder, so nothing goes through its link.
        QTest::newRow("by a member")
            << QList<archive_builder::Member>{folder("e/"), folder("d/"), file("d/a", "A"),
                                              archive_builder::symlink("d", "e"), file("d/b", "B")}
            << false << "tar: Error: Is a directory: '<realcwd>/d'"
            << QStringList({"cwd/", "cwd/d/", "cwd/d/a", "cwd/e/"});
    }

    // A folder is checked once, when it is first entered; the members below
    // it are made through the folder held open, never again by its name, so
    // a link put there later leads them nowhere.
    void tar_never_writes_through_a_link_put_in_place_of_a_held_folder()
    {
        QFETCH(QList<archive_builder::Member>, members);
        QFETCH(bool, swapped);
        QFETCH(QString, output);
        QFETCH(QStringList, listing);
        TempTree tree;
        build(tree, {"outside/secret=s", "cwd/"});
        set_mtime(tree.path("outside"), 1500000000);
        archive_builder::write_tar(tree.path("a.tar"), members);
        RecordingSession session(tree.path("cwd"));
        const QString real_cwd = fsops::real_path(tree.path("cwd"));
        SwapBeforeFile swap(real_cwd + "/d", "../outside", real_cwd + "/moved", 1);
        {
            std::optional<platform::ScopedOverride<fsops::FileSystem>> seam;
            if (swapped)
                seam.emplace(swap);
            QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}), QString(output).replace("<realcwd>", real_cwd));
        }
        QCOMPARE(swap.swapped(), swapped);
        QCOMPARE(tree.listing().filter(QRegularExpression("^cwd/")), listing);
        QCOMPARE(tree.listing().filter(QRegularExpression("^outside/")), QStringList({"outside/", "outside/secret"}));
        QCOMPARE(fs_fixture::mtime_of(tree.path("outside")), qint64(1500000000));
        if (swapped)
            QCOMPARE(tree.read_file("cwd/moved/b"), QByteArray("B"));
    }

    void extraction_never_writes_through_a_folder_swapped_at_a_member_data()
    {
        QTest::addColumn<QString>("made_by");
        QTest::addColumn<bool>("unnamed_files");
        for (const bool unnamed : {true, false}) {
            const char* how = unnamed ? "" : ", no unnamed files";
            QTest::addRow("tar, plain names%s", how) << "plain" << unnamed;
            QTest::addRow("tar, names from ./%s", how) << "dot" << unnamed;
            QTest::addRow("tar, GNU tar's tar -cf a.tar .%s", how) << "GNU" << unnamed;
            QTest::addRow("unzip%s", how) << "zip" << unnamed;
        }
    }

    // Another user moves the folder d, which is theirs, and puts a link to
    // a folder elsewhere in its place just as the member d/b is begun: the
    // member goes into the folder the extraction holds, wherever it now
    // stands, and nothing is written, or left, anywhere else.
    void extraction_never_writes_through_a_folder_swapped_at_a_member()
    {
        QFETCH(QString, made_by);
        QFETCH(bool, unnamed_files);
        TempTree tree;
        build(tree, {"outside/secret=s", "cwd/"});
        const bool zip = made_by == "zip";
        const QString prefix = made_by == "plain" || zip ? QString() : QStringLiteral("./");
        if (made_by == "GNU") {
            if (QStandardPaths::findExecutable("tar").isEmpty())
                QSKIP("no GNU tar");
            build(tree, {"made/d/a=A", "made/d/b=B"});
            QCOMPARE(QProcess::execute("tar", {"-cf", tree.path("a.tar"), "-C", tree.path("made"), "."}), 0);
            QVERIFY(tar_member_names(tree.path("a.tar")).contains("./d/b"));
        } else {
            const QList<archive_builder::Member> members{folder(prefix + "d/"), file(prefix + "d/a", "A"),
                                                         file(prefix + "d/b", "B")};
            if (zip)
                archive_builder::write_zip(tree.path("a.zip"), members);
            else
                archive_builder::write_tar(tree.path("a.tar"), members);
        }
        RecordingSession session(tree.path("cwd"));
        const QString real_cwd = fsops::real_path(tree.path("cwd"));
        SwapBeforeFile swap_with_unnamed_files(real_cwd + "/d", "../outside", real_cwd + "/moved", 1);
        SwapBeforeNamedFile swap_with_named_files(real_cwd + "/d", "../outside", real_cwd + "/moved", 1);
        SwapBeforeFile& swap = unnamed_files ? swap_with_unnamed_files : swap_with_named_files;
        {
            platform::ScopedOverride<fsops::FileSystem> seam(swap);
            QCOMPARE(zip ? run(command("unzip"), session, {"../a.zip"}) : run(command("tar"), session, {"-xf", "../a.tar"}),
                     zip ? QStringLiteral("Archive:  ../a.zip\n  inflating: d/\n  inflating: d/a\n  inflating: d/b")
                         : QString());
        }
        QVERIFY(swap.swapped());
        QCOMPARE(tree.listing().filter(QRegularExpression("^cwd/")),
                 QStringList({"cwd/", "cwd/d", "cwd/moved/", "cwd/moved/a", "cwd/moved/b"}));
        QCOMPARE(tree.read_file("cwd/moved/b"), QByteArray("B"));
        QCOMPARE(tree.listing().filter(QRegularExpression("^outside/")), QStringList({"outside/", "outside/secret"}));
    }

    void tar_checks_a_folder_again_when_it_enters_it_again_data()
    {
        QTest::addColumn<QString>("first_link");
        QTest::addColumn<QString>("error");
        // The link met is never followed, wherever it leads; where it leads
        // only says why the member is refused.
        QTest::newRow("a link inside, then elsewhere")
            << "e" << "tar: Error: 'd/b' would be extracted through the symbolic link '<realcwd>/d'";
        QTest::newRow("a link outside")
            << "../outside" << "tar: Error: 'd/b' would be extracted to '<realparent>/outside/b', which is outside the destination";
    }

    // Holding one folder at a time, the extraction lets go of d and enters
    // it again for d/b. Another user's folder d is a link to a folder inside
    // by then, which becomes a link out once a file is begun there: met
    // again, d is no folder, and d/b is refused without a look by its path.
    void tar_checks_a_folder_again_when_it_enters_it_again()
    {
        QFETCH(QString, first_link);
        QFETCH(QString, error);
        TempTree tree;
        build(tree, {"outside/secret=s", "cwd/d/"});
        archive_builder::write_tar(tree.path("a.tar"),
                                   {file("d/a", "A"), file("e/x", "x"), file("f/x", "x"), file("d/b", "B")});
        RecordingSession session(tree.path("cwd"));
        const QString real_cwd = fsops::real_path(tree.path("cwd"));
        TwoStepSwap swap({real_cwd + "/d", real_cwd + "/moved", first_link}, 1,
                         {real_cwd + "/e", real_cwd + "/e_moved", "../outside"});
        {
            const fsops::ScopedHeldLevels held(1);
            platform::ScopedOverride<fsops::FileSystem> seam(swap);
            QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}),
                     QString(error).replace("<realcwd>", real_cwd).replace("<realparent>", paths::dirname(real_cwd)));
        }
        QVERIFY(swap.first_done());
        QCOMPARE(tree.listing().filter(QRegularExpression("^cwd/")),
                 QStringList({"cwd/", "cwd/d", "cwd/e/", "cwd/e/x", "cwd/f/", "cwd/f/x", "cwd/moved/", "cwd/moved/a"}));
        QCOMPARE(tree.listing().filter(QRegularExpression("^outside/")), QStringList({"outside/", "outside/secret"}));
    }

    // At the end the folders get their times, the deepest first, each
    // reached up from the one below it through "..". Another user moves a
    // folder out meanwhile: its ".." is no longer the folder above, which
    // is found from the top again, and nothing outside gets a time.
    void tar_never_climbs_out_of_a_folder_moved_away()
    {
        TempTree tree;
        build(tree, {"outside/", "cwd/"});
        archive_builder::write_tar(tree.path("a.tar"), {folder("a/"), folder("a/b/"), file("a/b/f", "F")});
        RecordingSession session(tree.path("cwd"));
        const QString real_cwd = fsops::real_path(tree.path("cwd"));
        MoveBeforeClimbing move(real_cwd + "/a/b", fsops::real_path(tree.path("outside")) + "/b");
        {
            const fsops::ScopedHeldLevels held(1);
            platform::ScopedOverride<fsops::FileSystem> seam(move);
            QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}), QString());
        }
        QVERIFY(move.moved());
        // The move itself made it newer; no member's time reached it.
        QVERIFY(fs_fixture::mtime_of(tree.path("outside")) > 1700000000);
        QCOMPARE(fs_fixture::mtime_of(tree.path("cwd/a")), qint64(1700000000));
        QCOMPARE(tree.read_file("outside/b/f"), QByteArray("F"));
    }

    void extraction_reaches_below_the_longest_path_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("held");
        QTest::newRow("tar") << "tar" << QString() << 0;
        QTest::newRow("tar, names from ./") << "tar" << "./" << 0;
        QTest::newRow("tar, two folders held") << "tar" << QString() << 2;
        QTest::newRow("unzip") << "unzip" << QString() << 0;
        QTest::newRow("unzip, two folders held") << "unzip" << QString() << 2;
    }

    // An archive of 1,500 levels, far deeper than the longest path the
    // system takes, comes out whole: each member is made through the folder
    // above it, and tar gives every folder its time at the end.
    void extraction_reaches_below_the_longest_path()
    {
        QFETCH(QString, tool);
        QFETCH(QString, prefix);
        QFETCH(int, held);
        const int levels = 1500;
        QList<archive_builder::Member> members;
        for (int level = 1; level <= levels; ++level)
            members.append(folder(prefix + deep_tree::levels_path(level) + "/"));
        members.append(file(prefix + deep_tree::levels_path(levels) + "/f", "bottom"));
        TempTree tree;
        tree.make_dir("cwd");
        const bool zip = tool == "unzip";
        if (zip)
            archive_builder::write_zip(tree.path("a.zip"), members);
        else
            archive_builder::write_tar(tree.path("a.tar"), members);
        RecordingSession session(tree.path("cwd"));
        QString output;
        {
            std::optional<fsops::ScopedHeldLevels> bound;
            if (held > 0)
                bound.emplace(held);
            output = zip ? run(command("unzip"), session, {"../a.zip"}) : run(command("tar"), session, {"-xf", "../a.tar"});
        }
        const deep_tree::Measure found = deep_tree::measure(tree.path("cwd"));
        const qint64 top_time = fs_fixture::mtime_of(tree.path("cwd/deep"));
        deep_tree::remove(tree.path("cwd/deep"));
        QVERIFY2(!output.contains("rror"), qPrintable(output.right(300)));
        QCOMPARE(output.count('\n'), zip ? levels + 1 : 0);
        QCOMPARE(found.levels, levels);
        QCOMPARE(found.bottom, QByteArray("bottom"));
        QVERIFY(found.only_the_chain);
        if (!zip)
            QCOMPARE(top_time, qint64(1700000000));
    }

    void tar_puts_a_folder_member_in_place_of_a_file_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QList<archive_builder::Member>>("members");
        QTest::newRow("a file already there")
            << QStringList({"x=old"}) << QList<archive_builder::Member>{folder("x/"), file("x/a", "A"), file("after", "later")};
        QTest::newRow("a file the archive made")
            << QStringList() << QList<archive_builder::Member>{file("x", "old"), folder("x/"), file("x/a", "A"), file("after", "later")};
        QTest::newRow("named from ./")
            << QStringList({"x=old"}) << QList<archive_builder::Member>{folder("./"), folder("./x/"), file("./x/a", "A"),
                                                                         file("./after", "later")};
    }

    // A folder member replaces a file of its name, as a file member replaces
    // a file, and the extraction goes on.
    void tar_puts_a_folder_member_in_place_of_a_file()
    {
        QFETCH(QStringList, before);
        QFETCH(QList<archive_builder::Member>, members);
        TempTree tree;
        tree.make_dir("cwd");
        for (const QString& spec : before)
            build(tree, {"cwd/" + spec});
        archive_builder::write_tar(tree.path("a.tar"), members);
        RecordingSession session(tree.path("cwd"));
        QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}), QString());
        QCOMPARE(contents(tree, "cwd"), QStringList({"after=later", "x/", "x/a=A"}));
        QVERIFY(fsops::is_dir(tree.path("cwd/x")));
        QCOMPARE(fs_fixture::mtime_of(tree.path("cwd/x")), qint64(1700000000));
    }

    // However many folders an archive fills, and however deep, only a few
    // dozen are held open at a time; one let go is entered and checked
    // again when a later member needs it.
    void tar_holds_a_bounded_number_of_folders_open()
    {
        QList<archive_builder::Member> members;
        QStringList expected;
        for (const QString& name : {QStringLiteral("x"), QStringLiteral("y")}) {
            for (int i = 0; i < 100; ++i)
                members.append(file(QStringLiteral("f%1/%2").arg(i, 3, 10, QLatin1Char('0')).arg(name), name.toUtf8()));
        }
        QString deep;
        for (int level = 0; level < 40; ++level)
            deep += QStringLiteral("d%1/").arg(level);
        members.append(file(deep + "z", "z"));
        TempTree tree;
        archive_builder::write_tar(tree.path("a.tar"), members);
        tree.make_dir("cwd");
        RecordingSession session(tree.path("cwd"));
        const qsizetype before = DescriptorCount::open_now();
        DescriptorCount count;
        {
            platform::ScopedOverride<fsops::FileSystem> seam(count);
            QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}), QString());
        }
        QVERIFY2(count.most - before <= 40, qPrintable(QString::number(count.most - before)));
        for (int i = 0; i < 100; ++i) {
            const QString folder = QStringLiteral("cwd/f%1/").arg(i, 3, 10, QLatin1Char('0'));
            QCOMPARE(tree.read_file(folder + "x") + tree.read_file(folder + "y"), QByteArray("xy"));
        }
        QCOMPARE(tree.read_file("cwd/" + deep + "z"), QByteArray("z"));
    }

    // Where the file system cannot make a file without a name, each file is
    // written under a temporary name beside its own, which is gone again
    // when the member is damaged.
    void tar_writes_files_whole_without_unnamed_files()
    {
        const QByteArray big(64 * 1024, 'b');
        TempTree tree;
        archive_builder::write_tar(tree.path("a.tar"),
                                   {file("a.txt", "new"), file("c.txt", "C"), file("big.txt", big)});
        const QByteArray whole = tree.read_file("a.tar");
        tree.write_file("a.tar", whole.left(whole.indexOf(big) + big.size() / 2));
        tree.write_file("cwd/a.txt", "old");
        tree.write_file("cwd/big.txt", "good");
        RecordingSession session(tree.path("cwd"));
        NoUnnamedFiles no_unnamed_files;
        QString output;
        {
            platform::ScopedOverride<fsops::FileSystem> seam(no_unnamed_files);
            output = run(command("tar"), session, {"-xf", "../a.tar"});
        }
        QVERIFY2(output.startsWith("tar: Error: "), qPrintable(output));
        QCOMPARE(contents(tree, "cwd"), QStringList({"a.txt=new", "big.txt=good", "c.txt=C"}));
    }

    void tar_never_replaces_a_good_file_with_a_damaged_member_data()
    {
        using archive_builder::Compression;
        QTest::addColumn<Compression>("compression");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<int>("kept_percent");
        QTest::addColumn<int>("dropped_bytes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("listing");
        // Damage inside a compressed stream, and a compressed stream cut off
        // before the end its checks need, are found before any file is
        // written. A plain archive cut off stops at the member it cuts.
        const QString cut_short = QStringLiteral("tar: Error: damaged archive: the compressed stream is cut short");
        const QStringList untouched({"a.tgz", "big.txt"});
        QTest::newRow("gzip, damaged inside") << Compression::Gzip << true << 100 << 0 << QString() << untouched;
        QTest::newRow("bzip2, damaged inside") << Compression::Bzip2 << true << 100 << 0 << QString() << untouched;
        QTest::newRow("xz, damaged inside") << Compression::Xz << true << 100 << 0 << QString() << untouched;
        QTest::newRow("gzip, cut off") << Compression::Gzip << false << 66 << 0 << cut_short << untouched;
        QTest::newRow("gzip, damaged, trailer dropped") << Compression::Gzip << true << 100 << 8 << cut_short << untouched;
        QTest::newRow("bzip2, cut off") << Compression::Bzip2 << false << 66 << 0 << cut_short << untouched;
        QTest::newRow("xz, cut off") << Compression::Xz << false << 80 << 0 << cut_short << untouched;
        QTest::newRow("zstd, cut off") << Compression::Zstd << false << 66 << 0 << cut_short << untouched;
        QTest::newRow("lz4, damaged inside") << Compression::Lz4 << true << 100 << 0 << QString() << untouched;
        QTest::newRow("lz4, cut off") << Compression::Lz4 << false << 66 << 0 << cut_short << untouched;
        QTest::newRow("lzip, damaged inside") << Compression::Lzip << true << 100 << 0 << QString() << untouched;
        QTest::newRow("lzip, cut off") << Compression::Lzip << false << 80 << 0 << cut_short << untouched;
        QTest::newRow("plain, cut off") << Compression::None << false << 66 << 0 << QString()
                                        << QStringList({"a.tgz", "big.txt", "small.txt"});
        // compress keeps no check value: cut off, it is a plain archive cut off.
        QTest::newRow("compress, cut off") << Compression::Compress << false << 66 << 0 << QString()
                                           << QStringList({"a.tgz", "big.txt", "small.txt"});
    }

    void tar_never_replaces_a_good_file_with_a_damaged_member()
    {
        QFETCH(archive_builder::Compression, compression);
        QFETCH(bool, flipped);
        QFETCH(int, kept_percent);
        QFETCH(int, dropped_bytes);
        QFETCH(QString, error);
        QFETCH(QStringList, listing);
        TempTree tree;
        // Data that does not compress, so that a changed byte in the middle
        // of the stream is a changed byte of big.txt, found by no check but
        // the stream's own; enough of it that the archive library hands out
        // small.txt before the place where the stream is cut.
        QByteArray big(256 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(16);
        generator.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
        archive_builder::write_tar(tree.path("a.tgz"), {file("small.txt", "new"), file("big.txt", big)}, compression);
        QByteArray whole = tree.read_file("a.tgz");
        if (flipped)
            whole[whole.size() / 2] = char(whole.at(whole.size() / 2) ^ 0x01);
        whole.truncate(whole.size() * kept_percent / 100 - dropped_bytes);
        tree.write_file("a.tgz", whole);
        tree.write_file("big.txt", "good");
        RecordingSession session(tree.root());
        const QString output = run(command("tar"), session, {"-xf", "a.tgz"});
        QVERIFY2(output.startsWith("tar: Error: "), qPrintable(output));
        if (!error.isEmpty())
            QCOMPARE(output, error);
        QCOMPARE(tree.read_file("big.txt"), QByteArray("good"));
        if (listing.contains("small.txt"))
            QCOMPARE(tree.read_file("small.txt"), QByteArray("new"));
        QCOMPARE(tree.listing(), listing);
        // Listing the damaged archive ends in the same error.
        for (const QString mode : {"-tf", "-xvf"}) {
            const QStringList listed = run(command("tar"), session, {mode, "a.tgz"}).split('\n');
            QVERIFY2(listed.last().startsWith("tar: Error: "), qPrintable(listed.join('\n')));
            if (!error.isEmpty())
                QCOMPARE(listed.last(), error);
        }
        QCOMPARE(tree.read_file("big.txt"), QByteArray("good"));
    }

    void tar_stops_at_a_damaged_header_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("listing");
        QTest::newRow("list") << "-tf" << "one.txt\ntar: Error: Damaged tar archive" << QStringList({"a.tar"});
        QTest::newRow("extract") << "-xf" << "tar: Error: Damaged tar archive" << QStringList({"a.tar", "one.txt"});
    }

    void tar_stops_at_a_damaged_header()
    {
        QFETCH(QString, mode);
        QFETCH(QString, output);
        QFETCH(QStringList, listing);
        TempTree tree;
        archive_builder::write_tar(tree.path("a.tar"), {file("one.txt", "1"), file("two.txt", "2"), file("three.txt", "3")});
        QByteArray bytes = tree.read_file("a.tar");
        const qsizetype second_header = 1024;
        QCOMPARE(bytes.mid(second_header, 7), QByteArray("two.txt"));
        bytes[second_header + 148] = '9'; // its checksum no longer matches
        tree.write_file("a.tar", bytes);
        RecordingSession session(tree.root());
        QCOMPARE(run(command("tar"), session, {mode, "a.tar"}), output);
        QCOMPARE(tree.listing(), listing);
    }

    void tar_refuses_a_member_with_a_negative_size_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("before");
        const QByteArray one = tar_member("one.txt", "1");
        const QByteArray three = tar_member("three.txt", "3");
        const QByteArray end(1024, '\0');
        QList<QPair<QByteArray, QByteArray>> archives;
        for (const QByteArray& record : {QByteArray("size=-1"), QByteArray("GNU.sparse.size=-5"),
                                         QByteArray("GNU.sparse.realsize=-1")})
            archives.append({record, one + tar_member("two.txt", QByteArray(), record) + three + end});
        // The archive library passes over a volume header without its size.
        archives.append({"volume header", one + negative_volume_header("label") + three + end});
        for (const auto& [name, archive] : archives) {
            QTest::addRow("%s, listed", name.constData()) << archive << "-tf" << QStringList({"one.txt"});
            QTest::addRow("%s, extracted", name.constData()) << archive << "-xf" << QStringList({"one.txt"});
        }
        const QByteArray volume_only = negative_volume_header("label") + end;
        QTest::newRow("volume header alone, listed") << volume_only << "-tf" << QStringList();
        QTest::newRow("volume header alone, extracted") << volume_only << "-xf" << QStringList();
    }

    // A negative size is a damaged header, whichever field holds it. The
    // listing shows the members before it; extraction writes them.
    void tar_refuses_a_member_with_a_negative_size()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, mode);
        QFETCH(QStringList, before);
        TempTree tree;
        tree.write_file("a.tar", archive);
        RecordingSession session(tree.root());
        const QStringList lines = run(command("tar"), session, {mode, "a.tar"}).split('\n');
        QCOMPARE(lines.mid(0, lines.size() - 1), mode == "-tf" ? before : QStringList());
        QVERIFY2(lines.last().startsWith("tar: Error: "), qPrintable(lines.last()));
        QCOMPARE(tree.listing(), QStringList({"a.tar"}) + (mode == "-xf" ? before : QStringList()));
    }

    // The watch for damaged volume headers keeps none of those it finds in
    // member data, however many the data holds.
    void tar_keeps_nothing_of_member_data_that_looks_like_volume_headers()
    {
        const int blocks = 300000;
        TempTree tree;
        const QByteArray header = negative_volume_header(QByteArray(99, 'v'));
        tree.write_file("headers.tar", tar_member("data", header.repeated(blocks)) + QByteArray(1024, '\0'));
        tree.write_file("zeros.tar", tar_member("data", QByteArray(header.size() * blocks, '\0')) + QByteArray(1024, '\0'));
        tree.make_dir("out");
        const long zeros = peak_memory_of(tree.path("out"), "tar -xf ../zeros.tar");
        const long headers = peak_memory_of(tree.path("out"), "tar -xf ../headers.tar");
        QVERIFY(zeros > 0 && headers > 0);
        QVERIFY2(headers < zeros + 32 * 1024, qPrintable(QStringLiteral("%1 KiB against %2 KiB").arg(headers).arg(zeros)));
        QCOMPARE(tree.read_file("out/data").size(), header.size() * blocks);
    }

    void tar_refuses_a_sparse_member_whose_data_falls_short_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("output");
        QTest::newRow("all its data") << qint64(1024) << QString();
        QTest::newRow("cut after its first piece")
            << qint64(512) << "tar: Error: Damaged tar archive: the data of 'sp' ends early (512 of 1024 bytes)";
    }

    // The archive library ends such a member quietly where its stored data
    // ends; a damaged member never replaces the file there.
    void tar_refuses_a_sparse_member_whose_data_falls_short()
    {
        QFETCH(qint64, stored);
        QFETCH(QString, output);
        const QByteArray first(512, 'A');
        const QByteArray second(512, 'B');
        TempTree tree;
        tree.write_file("sp.tar", gnu_sparse_member("sp", 128 * 1024, {{0, first}, {64 * 1024, second}}, stored)
                                      + QByteArray(1024, '\0'));
        tree.write_file("out/sp", "KEEP");
        RecordingSession session(tree.path("out"));
        QCOMPARE(run(command("tar"), session, {"-tf", "../sp.tar"}), QStringLiteral("sp"));
        QCOMPARE(run(command("tar"), session, {"-xf", "../sp.tar"}), output);
        const QByteArray extracted = tree.read_file("out/sp");
        if (output.isEmpty())
            QCOMPARE(extracted, first + QByteArray(64 * 1024 - 512, '\0') + second + QByteArray(64 * 1024 - 512, '\0'));
        else
            QCOMPARE(extracted, QByteArray("KEEP"));
        QCOMPARE(tree.listing(), QStringList({"out/", "out/sp", "sp.tar"}));
    }

    void tar_refuses_a_sparse_map_the_member_does_not_hold_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("extracted");
        const QByteArray five("hello");
        const QByteArray holes(995, '\0');
        const QString past = "tar: Error: Damaged tar archive: the sparse map of 'ok.txt' reaches past its size (%1 of 1000 bytes)";
        const QString early = "tar: Error: Damaged tar archive: the data of 'ok.txt' ends early (%1 of %2 bytes)";
        // GNU's pax forms 0.0 and 0.1 keep the map in the pax header, 1.0 in
        // the member's data, before the data itself.
        const auto pax = [&](const QList<QByteArray>& map) {
            return tar_member("ok.txt", five, QList<QByteArray>{"GNU.sparse.size=1000"} + map);
        };
        const auto pax_1_0 = [&](const QByteArray& map) {
            return tar_member("ok.txt", in_blocks(map) + five,
                              {"GNU.sparse.major=1", "GNU.sparse.minor=0", "GNU.sparse.realsize=1000"});
        };
        QTest::newRow("pax 0.0, as stored")
            << pax({"GNU.sparse.numblocks=1", "GNU.sparse.offset=0", "GNU.sparse.numbytes=5"}) << QString() << five + holes;
        QTest::newRow("pax 0.0, a piece past the size")
            << pax({"GNU.sparse.numblocks=1", "GNU.sparse.offset=0", "GNU.sparse.numbytes=999999"}) << past.arg(999999)
            << QByteArray();
        QTest::newRow("pax 0.0, a second piece past the size, not stored")
            << pax({"GNU.sparse.numblocks=2", "GNU.sparse.offset=0", "GNU.sparse.numbytes=5", "GNU.sparse.offset=500",
                    "GNU.sparse.numbytes=999999"})
            << past.arg(1000499) << QByteArray();
        QTest::newRow("pax 0.0, the whole file, not stored")
            << pax({"GNU.sparse.numblocks=1", "GNU.sparse.offset=0", "GNU.sparse.numbytes=1000"}) << early.arg(5).arg(1000)
            << QByteArray();
        QTest::newRow("pax 0.1, a piece past the size")
            << pax({"GNU.sparse.numblocks=1", "GNU.sparse.map=0,1001"}) << past.arg(1001) << QByteArray();
        QTest::newRow("pax 0.1, a second piece not stored")
            << pax({"GNU.sparse.numblocks=2", "GNU.sparse.map=0,5,100,5"}) << early.arg(5).arg(10) << QByteArray();
        QTest::newRow("pax 0.1, an offset without its size")
            << pax({"GNU.sparse.numblocks=1", "GNU.sparse.map=0,5,100"})
            << "tar: Error: Damaged tar archive: the sparse map of 'ok.txt' cannot be read" << QByteArray();
        QTest::newRow("pax 1.0, as stored") << pax_1_0("1\n0\n5\n") << QString() << five + holes;
        QTest::newRow("pax 1.0, a piece past the size") << pax_1_0("1\n0\n1001\n") << past.arg(1001) << QByteArray();
        QTest::newRow("pax 1.0, the whole file, not stored")
            << pax_1_0("1\n0\n1000\n") << early.arg(5).arg(1000) << QByteArray();
        QTest::newRow("GNU, as stored") << gnu_sparse_member("ok.txt", 1000, {{0, five}, {995, "world"}}, 10) << QString()
                                        << five + QByteArray(990, '\0') + "world";
        QTest::newRow("GNU, its size lowered below its last piece")
            << gnu_sparse_member("ok.txt", 1000, {{0, five}, {2048, "world"}}, 10) << past.arg(2053) << QByteArray();
        QTest::newRow("GNU, its size lowered below its last piece, not stored")
            << gnu_sparse_member("ok.txt", 1000, {{0, five}, {2048, "world"}}, 5) << past.arg(2053) << QByteArray();
    }

    // A map that promises more than the member holds, or places data past the
    // member's size, is damage: the file already there keeps its content.
    // The same through a compression layer, whose pieces are its own.
    void tar_refuses_a_sparse_map_the_member_does_not_hold()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, error);
        QFETCH(QByteArray, extracted);
        TempTree tree;
        const QByteArray archive = member + QByteArray(1024, '\0');
        tree.write_file("a.tar", archive);
        tree.write_file("a.tgz", archive_builder::gzip(archive));
        RecordingSession session(tree.path("out"));
        for (const QString name : {"../a.tar", "../a.tgz"}) {
            tree.write_file("out/ok.txt", "GOOD");
            QCOMPARE(run(command("tar"), session, {"-tf", name}), QStringLiteral("ok.txt"));
            QCOMPARE(run(command("tar"), session, {"-xf", name}), error);
            QCOMPARE(tree.read_file("out/ok.txt"), error.isEmpty() ? extracted : QByteArray("GOOD"));
        }
        QCOMPARE(tree.listing(), QStringList({"a.tar", "a.tgz", "out/", "out/ok.txt"}));
    }

    // However long a map is, the data it leads to is never written past the
    // member's size.
    void tar_writes_nothing_past_a_member_size_whatever_its_map()
    {
        TempTree tree;
        // The map goes on for more than 4 MiB.
        tree.write_file("a.tar", gnu_sparse_member("ok.txt", 1000, {{2048, "hello"}}, 5, 9000) + QByteArray(1024, '\0'));
        tree.write_file("out/ok.txt", "GOOD");
        RecordingSession session(tree.path("out"));
        QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}),
                 "tar: Error: Damaged tar archive: the sparse map of 'ok.txt' reaches past its size (2053 of 1000 bytes)");
        QCOMPARE(tree.read_file("out/ok.txt"), QByteArray("GOOD"));
    }

    void tar_refuses_a_file_member_naming_the_destination_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("dot") << QByteArray(".");
        QTest::newRow("up from a folder") << QByteArray("sub/..");
        QTest::newRow("up from a missing folder") << QByteArray("missing/..");
        QTest::newRow("the folder's own name from above") << QByteArray("../cwd");
    }

    // Such a member's file would be made beside the destination, in its
    // parent, before the folder in its place stops it.
    void tar_refuses_a_file_member_naming_the_destination()
    {
        QFETCH(QByteArray, name);
        TempTree tree;
        build(tree, {"cwd/sub/"});
        tree.write_file("a.tar", tar_member(name, QByteArray(64 * 1024, 'x')) + QByteArray(1024, '\0'));
        RecordingSession session(tree.path("cwd"));
        CreatedFiles created;
        {
            platform::ScopedOverride<fsops::FileSystem> seam(created);
            QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}),
                     "tar: Error: '" + QString::fromUtf8(name) + "' names the destination folder itself");
        }
        QCOMPARE(created.paths, QStringList());
        QCOMPARE(tree.listing(), QStringList({"a.tar", "cwd/", "cwd/sub/"}));
    }

    void tar_writes_holes_as_holes_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("data_at");
        const qint64 mb = 1024 * 1024;
        const QList<qint64> data_at({0, 20 * mb});
        QTest::newRow("GNU") << QStringList({"--format=gnu"}) << 64 * mb << data_at;
        QTest::newRow("pax 0.0") << QStringList({"--format=posix", "--sparse-version=0.0"}) << 64 * mb << data_at;
        QTest::newRow("pax 0.1") << QStringList({"--format=posix", "--sparse-version=0.1"}) << 64 * mb << data_at;
        QTest::newRow("pax 1.0") << QStringList({"--format=posix", "--sparse-version=1.0"}) << 64 * mb << data_at;
        QTest::newRow("GNU, holes only") << QStringList({"--format=gnu"}) << 1024 * mb << QList<qint64>();
        // Maps that go on past the header: GNU's in extension blocks, 1.0's
        // over more than one block.
        QList<qint64> many;
        for (qint64 at = 0; at < 64 * mb; at += 1536 * 1024)
            many.append(at);
        QTest::newRow("GNU, many pieces") << QStringList({"--format=gnu"}) << 64 * mb << many;
        QTest::newRow("pax 1.0, many pieces") << QStringList({"--format=posix", "--sparse-version=1.0"}) << 64 * mb << many;
    }

    // The disk taken and the time spent follow the data stored, not the
    // size a sparse member declares.
    void tar_writes_holes_as_holes()
    {
        QFETCH(QStringList, format);
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, data_at);
        if (QStandardPaths::findExecutable("tar").isEmpty())
            QSKIP("no tar to make sparse archives with");
        TempTree tree;
        tree.make_dir("made");
        tree.make_dir("theirs");
        tree.make_dir("ours");
        {
            QFile sparse(tree.path("made/sp"));
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(size));
            for (const qint64 at : data_at)
                QVERIFY(sparse.seek(at) && sparse.write("data at " + QByteArray::number(at)) > 0);
        }
        QCOMPARE(QProcess::execute("tar", QStringList({"-S"}) + format
                                              + QStringList({"-cf", tree.path("sp.tar"), "-C", tree.path("made"), "sp"})),
                 0);
        QCOMPARE(QProcess::execute("tar", {"-xf", tree.path("sp.tar"), "-C", tree.path("theirs")}), 0);
        RecordingSession session(tree.path("ours"));
        QCOMPARE(run(command("tar"), session, {"-xf", "../sp.tar"}), QString());
        QCOMPARE(tree.listing().filter(QRegularExpression("^ours/")), QStringList({"ours/", "ours/sp"}));

        QFile ours(tree.path("ours/sp"));
        QVERIFY(ours.open(QIODevice::ReadOnly));
        QCOMPARE(ours.size(), size);
        for (const qint64 at : data_at) {
            const QByteArray text = "data at " + QByteArray::number(at);
            QVERIFY(ours.seek(at));
            QCOMPARE(ours.read(text.size()), text);
        }
        QVERIFY(ours.seek(size - 4));
        QCOMPARE(ours.read(4), QByteArray(4, '\0'));
        QVERIFY2(allocated_bytes(tree.path("ours/sp")) <= allocated_bytes(tree.path("theirs/sp")),
                 qPrintable(QString::number(allocated_bytes(tree.path("ours/sp")))));
        QVERIFY(allocated_bytes(tree.path("ours/sp")) < 1024 * 1024);
    }

    void zip_packs_files_and_trees()
    {
        TempTree tree;
        build(tree, {"Work/docs/a.txt=alpha", "Work/docs/sub/b.txt=beta", "Work/docs/empty/", "Work/x/a.txt=x",
                     "Work/out.zip=old archive"});
        RecordingSession session(tree.path("Work"));

        QCOMPARE(run(command("zip"), session, {"backup", "docs/a.txt"}), QStringLiteral("  adding: docs/a.txt"));
        QCOMPARE(zip_member_names(tree.path("Work/backup.zip")), QStringList({"a.txt"}));

        QCOMPARE(run(command("zip"), session, {"-r", "out.zip", "docs"}),
                 QStringLiteral("  adding: docs/ (stored 0%)\n  adding: docs/a.txt\n  adding: docs/sub/b.txt"));
        QCOMPARE(zip_member_names(tree.path("Work/out.zip")), QStringList({"docs/", "docs/a.txt", "docs/sub/b.txt"}));

        QCOMPARE(run(command("zip"), session, {"out.zip", "docs"}), QStringLiteral("  adding: docs/ (stored 0%)"));
        QCOMPARE(zip_member_names(tree.path("Work/out.zip")), QStringList({"docs/"}));

        QCOMPARE(run(command("zip"), session, {"-rq", "out.zip", "docs"}), QString());
        QCOMPARE(run(command("zip"), session, {"out.zip", "docs", "-r", "--quiet"}), QString());
        QCOMPARE(zip_member_names(tree.path("Work/out.zip")).size(), 3);

        QCOMPARE(run(command("zip"), session, {"two", "docs/a.txt", "x/a.txt"}),
                 QStringLiteral("  adding: docs/a.txt\n  adding: x/a.txt"));
        QCOMPARE(zip_member_names(tree.path("Work/two.zip")), QStringList({"a.txt", "a.txt"}));

        const QStringList lines = run(command("zip"), session, {"-r", "out.zip", "."}).split('\n');
        QCOMPARE(lines.first(), QStringLiteral("  adding: ./ (stored 0%)"));
        QVERIFY(!lines.contains("  adding: Work/out.zip"));
        QVERIFY(lines.contains("  adding: Work/docs/sub/b.txt"));
        QVERIFY(!zip_member_names(tree.path("Work/out.zip")).contains("Work/out.zip"));
        QVERIFY(zip_member_names(tree.path("Work/out.zip")).contains("Work/two.zip"));
    }

    // An archive is replaced only by a complete one: a failure keeps what
    // stood at its name and leaves no part behind.
    void zip_stops_at_a_file_before_1980_and_keeps_the_old_archive()
    {
        TempTree tree;
        build(tree, {"new.txt=n", "old.txt=o", "later.txt=l", "out.zip=old archive"});
        set_mtime(tree.path("old.txt"), QDateTime(QDate(1975, 6, 1), QTime(0, 0)).toSecsSinceEpoch());
        RecordingSession session(tree.root());
        QCOMPARE(run(command("zip"), session, {"out", "new.txt", "old.txt", "later.txt"}),
                 QStringLiteral("  adding: new.txt\n  adding: old.txt\nzip: error: ZIP does not support timestamps before 1980"));
        QCOMPARE(tree.read_file("out.zip"), QByteArray("old archive"));
        QCOMPARE(tree.listing(), QStringList({"later.txt", "new.txt", "old.txt", "out.zip"}));
    }

    void zip_refuses_what_is_not_a_regular_file()
    {
        TempTree tree;
        build(tree, {"docs/a.txt=alpha"});
        QCOMPARE(::mkfifo(QFile::encodeName(tree.path("docs/pipe")).constData(), 0600), 0);
        RecordingSession session(tree.root());
        // A named pipe would wait for a writer for ever: it is refused at once.
        QCOMPARE(run(command("zip"), session, {"out", "docs/a.txt", "docs/pipe"}),
                 "  adding: docs/a.txt\n  adding: docs/pipe\nzip: error: Not a regular file: '" + tree.path("docs/pipe")
                     + "'");
        QCOMPARE(tree.listing(), QStringList({"docs/", "docs/a.txt", "docs/pipe"}));
    }

    void unzip_lists()
    {
        TempTree tree;
        const qint64 when = QDateTime(QDate(2024, 3, 5), QTime(9, 7)).toSecsSinceEpoch();
        archive_builder::Member docs = folder("docs/");
        docs.mtime = when;
        archive_builder::Member big = file("docs/a.txt", QByteArray(1234, 'a'));
        big.mtime = when;
        // A link's length is that of its stored target text, what extraction writes.
        archive_builder::Member link = archive_builder::symlink("docs/link", "a.txt");
        link.mtime = when;
        archive_builder::write_zip(tree.path("a.zip"), {docs, big, link});
        archive_builder::write_zip(tree.path("empty.zip"), {});
        RecordingSession session(tree.root());

        QCOMPARE(run(command("unzip"), session, {"-l", "a", "-d", "out"}),
                 QStringList({"Archive:  a", "  Length      Date    Time    Name", "---------  ---------- -----   ----",
                              "        0  2024-03-05 09:07   docs/", "     1234  2024-03-05 09:07   docs/a.txt",
                              "        5  2024-03-05 09:07   docs/link", "---------                     -------",
                              "     1239                     3 files"})
                     .join('\n'));
        QCOMPARE(run(command("unzip"), session, {"--list", "empty.zip"}).split('\n').mid(3),
                 QStringList({"---------                     -------", "        0                     0 files"}));
        QCOMPARE(tree.listing(), QStringList({"a.zip", "empty.zip"}));
    }

    void unzip_checks_the_directory_place_against_the_file_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<quint64>("offset");
        QTest::addColumn<bool>("listed");
        // Zero stands for the true figure.
        QTest::newRow("as written") << quint64(0) << quint64(0) << true;
        QTest::newRow("size 1 TiB") << quint64(0x10000000000) << quint64(0) << true;
        QTest::newRow("size 4 GiB") << quint64(0x100000000) << quint64(0) << true;
        QTest::newRow("size past the file by one") << quint64(0x10000) << quint64(0) << true;
        QTest::newRow("offset past the file") << quint64(0) << quint64(0x10000000000) << false;
        QTest::newRow("offset and size wrapping around") << quint64(0xffffffffffffff00) << quint64(0x200) << false;
    }

    // The zip64 end record's figures are the file's word only: what they
    // place outside the file is never read, and the archive is listed as the
    // archive library reads it, or refused.
    void unzip_checks_the_directory_place_against_the_file()
    {
        QFETCH(quint64, size);
        QFETCH(quint64, offset);
        QFETCH(bool, listed);
        TempTree tree;
        archive_builder::write_zip(tree.path("plain.zip"), {file("a.txt", "aa"), file("b.txt", "bb")}, true);
        const QByteArray zip = tree.read_file("plain.zip");
        const qsizetype end = zip.size() - 22;
        QCOMPARE(zip.mid(end, 4), QByteArray("PK\x05\x06", 4));
        const quint64 true_size = quint8(zip[end + 12]) | quint8(zip[end + 13]) << 8;
        const quint64 true_offset = quint8(zip[end + 16]) | quint8(zip[end + 17]) << 8;
        if (size == 0x10000)
            size = quint64(zip.size()) - true_offset + 1;
        tree.write_file("intact.zip", with_zip64_end(zip, true_size, true_offset));
        tree.write_file("z.zip", with_zip64_end(zip, size ? size : true_size, offset ? offset : true_offset));
        RecordingSession session(tree.root());
        const QStringList intact = run(command("unzip"), session, {"-l", "intact.zip"}).split('\n');
        QCOMPARE(intact.last(), QStringLiteral("        4                     2 files"));
        const QStringList lines = run(command("unzip"), session, {"-l", "z.zip"}).split('\n');
        if (listed)
            QCOMPARE(lines.mid(1), intact.mid(1));
        else
            QCOMPARE(lines.last(), QStringLiteral("unzip: z.zip: not a valid zip file"));
    }

    void unzip_extracts_inside_the_destination()
    {
        TempTree tree;
        archive_builder::write_zip(tree.path("a.zip"), {folder("docs/"), file("docs/a.txt", "new"),
                                                        file("../../evil.txt", "e"), file("C:\\x\\y.txt", "y"),
                                                        file("a:b?.txt", "q")});
        tree.write_file("new/deeper/docs/a.txt", "old");
        RecordingSession session(tree.root());
        QCOMPARE(run(command("unzip"), session, {"-o", "a.zip", "-d", "new/deeper"}),
                 QStringList({"Archive:  a.zip", "  inflating: docs/", "  inflating: docs/a.txt",
                              "  inflating: ../../evil.txt", "  inflating: C:/x/y.txt", "  inflating: a:b?.txt"})
                     .join('\n'));
        QCOMPARE(tree.listing(), QStringList({"a.zip", "new/", "new/deeper/", "new/deeper/a:b?.txt", "new/deeper/docs/",
                                              "new/deeper/docs/a.txt", "new/deeper/evil.txt", "new/deeper/x/",
                                              "new/deeper/x/y.txt"}));
        QCOMPARE(tree.read_file("new/deeper/docs/a.txt"), QByteArray("new"));

        // Into the current folder; a link already there is never written through.
        build(tree, {"outside/", "here/docs@../outside"});
        session.change_directory(tree.path("here"));
        QCOMPARE(run(command("unzip"), session, {"../a.zip"}),
                 "Archive:  ../a.zip\n  inflating: docs/\nunzip: error: refusing to write 'docs/' through the symbolic link '"
                     + tree.path("here/docs") + "'");
        QCOMPARE(tree.listing().filter(QRegularExpression("^outside/.")), QStringList());
    }

    void unzip_keeps_names_this_system_allows()
    {
        TempTree tree;
        archive_builder::write_zip(tree.path("a.zip"), {file("a?.txt", "question"), file("a*.txt", "star"),
                                                        file("x.", "dot"), file("x", "plain")});
        RecordingSession session(tree.root());
        run(command("unzip"), session, {"a.zip"});
        QCOMPARE(tree.listing(), QStringList({"a*.txt", "a.zip", "a?.txt", "x", "x."}));
        QCOMPARE(tree.read_file("a?.txt"), QByteArray("question"));
        QCOMPARE(tree.read_file("x."), QByteArray("dot"));
        QCOMPARE(tree.read_file("x"), QByteArray("plain"));
    }

    void unzip_reads_utf8_names_of_zips_made_on_unix()
    {
        TempTree tree;
        // As zip on Unix writes them: the name's own bytes, no UTF-8 flag.
        archive_builder::write_zip(tree.path("u.zip"), {file("src/XXXXXX.txt", "jp")});
        QByteArray bytes = tree.read_file("u.zip");
        bytes.replace("XXXXXX", QStringLiteral("日本").toUtf8());
        QCOMPARE(bytes.at(bytes.indexOf(QByteArray("PK\x01\x02", 4)) + 5), char(3)); // made on Unix
        tree.write_file("u.zip", bytes);
        RecordingSession session(tree.root());
        QVERIFY(run(command("unzip"), session, {"-l", "u.zip"}).contains(QStringLiteral("   src/日本.txt\n")));
        QCOMPARE(run(command("unzip"), session, {"u.zip"}), QStringLiteral("Archive:  u.zip\n  inflating: src/日本.txt"));
        QCOMPARE(tree.read_file(QStringLiteral("src/日本.txt")), QByteArray("jp"));
    }

    void unzip_keeps_good_files_when_an_entry_is_damaged()
    {
        TempTree tree;
        archive_builder::write_zip(tree.path("bad.zip"), {file("one.txt", "fresh"), file("two.txt", "damaged data")}, true);
        QByteArray bytes = tree.read_file("bad.zip");
        bytes.replace("damaged data", "DAMAGED data");
        tree.write_file("bad.zip", bytes);
        tree.write_file("two.txt", "good");
        RecordingSession session(tree.root());
        QCOMPARE(run(command("unzip"), session, {"bad.zip"}),
                 QStringLiteral("Archive:  bad.zip\n  inflating: one.txt\n  inflating: two.txt\nunzip: bad.zip: not a valid zip file"));
        QCOMPARE(tree.read_file("one.txt"), QByteArray("fresh"));
        QCOMPARE(tree.read_file("two.txt"), QByteArray("good"));
        QCOMPARE(tree.listing(), QStringList({"bad.zip", "one.txt", "two.txt"}));
    }

    void unzip_replaces_a_nul_in_a_name()
    {
        TempTree tree;
        archive_builder::write_zip(tree.path("a.zip"), {file("nulXname.txt", "n"), file("nulXother.txt", "o")});
        QByteArray bytes = tree.read_file("a.zip");
        bytes.replace("nulX", QByteArray("nul\0", 4));
        tree.write_file("a.zip", bytes);
        RecordingSession session(tree.root());
        const QString nul(QChar(0));
        QCOMPARE(run(command("unzip"), session, {"a.zip"}),
                 "Archive:  a.zip\n  inflating: nul" + nul + "name.txt\n  inflating: nul" + nul + "other.txt");
        QCOMPARE(tree.listing(), QStringList({"a.zip", "nul_name.txt", "nul_other.txt"}));
        QCOMPARE(tree.read_file("nul_name.txt"), QByteArray("n"));
        QCOMPARE(tree.read_file("nul_other.txt"), QByteArray("o"));
    }

    void unzip_never_writes_beside_the_destination_data()
    {
        QTest::addColumn<QList<archive_builder::Member>>("members");
        QTest::addColumn<QString>("last_line");
        QTest::addColumn<QStringList>("listing");
        QTest::newRow("dot") << QList<archive_builder::Member>{file(".", "x")}
                             << "unzip: error: entry '.' has no usable file name" << QStringList({"dest/"});
        QTest::newRow("up from a folder") << QList<archive_builder::Member>{folder("sub/"), file("sub/..", "x")}
                                          << "unzip: error: Is a directory: '<root>/dest/sub'"
                                          << QStringList({"dest/", "dest/sub/"});
        QTest::newRow("the destination's own name from above")
            << QList<archive_builder::Member>{file("../dest", "x")} << "  inflating: ../dest"
            << QStringList({"dest/", "dest/dest"});
    }

    void unzip_never_writes_beside_the_destination()
    {
        QFETCH(QList<archive_builder::Member>, members);
        QFETCH(QString, last_line);
        QFETCH(QStringList, listing);
        TempTree tree;
        archive_builder::write_zip(tree.path("a.zip"), members);
        tree.make_dir("dest");
        RecordingSession session(tree.root());
        CreatedFiles created;
        {
            platform::ScopedOverride<fsops::FileSystem> seam(created);
            QCOMPARE(run(command("unzip"), session, {"a.zip", "-d", "dest"}).split('\n').last(), expand(tree, last_line));
        }
        for (const QString& path : created.paths)
            QVERIFY2(path.startsWith(tree.path("dest/")), qPrintable(path));
        QCOMPARE(tree.listing(), QStringList({"a.zip"}) + listing);
    }

    // ------------------------------------------------------ names as bytes

    // Two files whose names differ only in their bytes go from the disk
    // into the archive and back out under their own bytes, whoever writes
    // the archive and whoever reads it: one Latin-1 byte apart, or the same
    // text decomposed (as other systems write names) and composed.
    void names_keep_their_bytes_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("ours_write");
        QTest::addColumn<bool>("ours_read");
        QTest::addColumn<QList<QByteArray>>("names");
        const QList<std::pair<const char*, QList<QByteArray>>> kinds{
            {"not UTF-8", {"caf\xe9.txt", "caf\xe8.txt"}},
            {"decomposed beside composed", {"Mae\xcc\x81", "Ma\xc3\xa9"}},
        };
        for (const auto& [kind, names] : kinds) {
            for (const QString format : {"tar", "tar.gz", "zip"}) {
                QTest::addRow("%s, %s, ours to the system's", kind, qPrintable(format)) << format << true << false << names;
                QTest::addRow("%s, %s, the system's to ours", kind, qPrintable(format)) << format << false << true << names;
                QTest::addRow("%s, %s, ours to ours", kind, qPrintable(format)) << format << true << true << names;
            }
        }
    }

    void names_keep_their_bytes()
    {
        QFETCH(QString, format);
        QFETCH(bool, ours_write);
        QFETCH(bool, ours_read);
        QFETCH(QList<QByteArray>, names);
        const bool zip = format == QLatin1String("zip");
        const QString tool = zip ? (ours_read ? "zip" : "unzip") : "tar";
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("the system's archiver is missing");
        TempTree tree;
        tree.make_dir("src");
        tree.make_dir("out");
        const QByteArray root = QFile::encodeName(tree.root());
        fs_fixture::write_file_named(root + "/src/" + names.at(0), "one");
        fs_fixture::write_file_named(root + "/src/" + names.at(1), "two");
        const QString archive = "a." + format;
        RecordingSession session(tree.root());
        // The system's tools read and write UTF-8 names as they stand only
        // under a UTF-8 character type.
        QProcessEnvironment utf8 = QProcessEnvironment::systemEnvironment();
        utf8.insert("LC_ALL", "C.UTF-8");
        const QStringList create = {zip ? "-rq" : format == "tar" ? "-cf" : "-czf", archive, "src"};
        if (ours_write) {
            QCOMPARE(run(command(zip ? "zip" : "tar"), session, create), QString());
        } else {
            QProcess maker;
            maker.setProcessEnvironment(utf8);
            maker.setWorkingDirectory(tree.root());
            maker.start(zip ? "zip" : "tar", create);
            QVERIFY(maker.waitForFinished(60000) && maker.exitCode() == 0);
        }
        if (ours_read) {
            session.change_directory(tree.path("out"));
            const QString said = zip ? run(command("unzip"), session, {"../" + archive})
                                     : run(command("tar"), session, {"-xf", "../" + archive});
            QVERIFY2(!said.contains("error", Qt::CaseInsensitive), qPrintable(said));
        } else {
            // -o: two entries under one name must not make unzip wait for an answer.
            const QStringList extract = zip ? QStringList({"-qo", tree.path(archive), "-d", tree.path("out")})
                                            : QStringList({"-xf", tree.path(archive), "-C", tree.path("out")});
            QProcess reader;
            reader.setProcessEnvironment(utf8);
            reader.start(zip ? "unzip" : "tar", extract);
            QVERIFY(reader.waitForFinished(60000) && reader.exitStatus() == QProcess::NormalExit
                    && reader.exitCode() == 0);
        }
        const QMap<QByteArray, QByteArray> expected{
            {"src/", ""}, {"src/" + names.at(0), "one"}, {"src/" + names.at(1), "two"}};
        QCOMPARE(fs_fixture::tree_named(root + "/out"), expected);
    }

    // A link's target is a name too: tar stores it and makes it again as
    // its bytes.
    void tar_keeps_the_bytes_of_a_link_target_data()
    {
        QTest::addColumn<bool>("ours_write");
        QTest::newRow("ours to the system's") << true;
        QTest::newRow("the system's to ours") << false;
    }

    void tar_keeps_the_bytes_of_a_link_target()
    {
        QFETCH(bool, ours_write);
        if (QStandardPaths::findExecutable("tar").isEmpty())
            QSKIP("no tar to read or write the archive");
        TempTree tree;
        tree.make_dir("src");
        tree.make_dir("out");
        const QByteArray root = QFile::encodeName(tree.root());
        fs_fixture::write_file_named(root + "/src/caf\xe9.txt", "one");
        QCOMPARE(::symlink("caf\xe9.txt", (root + "/src/link").constData()), 0);
        RecordingSession session(tree.root());
        if (ours_write) {
            QCOMPARE(run(command("tar"), session, {"-cf", "a.tar", "src"}), QString());
            QCOMPARE(QProcess::execute("tar", {"-xf", tree.path("a.tar"), "-C", tree.path("out")}), 0);
        } else {
            QCOMPARE(QProcess::execute("tar", {"-cf", tree.path("a.tar"), "-C", tree.root(), "src"}), 0);
            session.change_directory(tree.path("out"));
            QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}), QString());
        }
        char target[64] = {};
        QCOMPARE(::readlink((root + "/out/src/link").constData(), target, sizeof target - 1), ssize_t(8));
        QCOMPARE(QByteArray(target), QByteArray("caf\xe9.txt"));
        QCOMPARE(fs_fixture::read_file_named(root + "/out/src/link"), QByteArray("one"));
    }

    // The names a pax header gives a member and its link are taken as they
    // are stored, not recomposed: a decomposed name is its own file, never
    // the composed one beside it.
    void tar_takes_the_names_of_pax_headers_as_stored_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<NamedStates>("written"); // as tree_state_named gives them
        const QByteArray decomposed = "Mae\xcc\x81";
        const QByteArray end(1024, '\0');
        const QByteArray untouched = "644 old: theirs";
        QTest::newRow("a file")
            << tar_member("Mae", "new", {"path=" + decomposed}) + end << QString::fromUtf8(decomposed)
            << NamedStates{{decomposed, "644 new: new"}, {"Ma\xc3\xa9", untouched}};
        QTest::newRow("a symbolic link's target")
            << pax_header("l", {"linkpath=" + decomposed}) + ustar_header("l", '2', 0, "Mae") + end << "l"
            << NamedStates{{"l", "-> " + decomposed}, {"Ma\xc3\xa9", untouched}};
        QTest::newRow("a hard link's target")
            << tar_member(decomposed, "new") + pax_header("h", {"linkpath=" + decomposed})
                   + ustar_header("h", '1', 0, "Mae") + end
            << QString::fromUtf8(decomposed) + "\nh"
            << NamedStates{
                   {decomposed, "644 new: new"}, {"h", "644 new: new"}, {"Ma\xc3\xa9", untouched}};
    }

    void tar_takes_the_names_of_pax_headers_as_stored()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, listed);
        QFETCH(NamedStates, written);
        TempTree tree;
        tree.write_file("a.tar", archive);
        tree.make_dir("out");
        const QByteArray out = QFile::encodeName(tree.path("out"));
        fs_fixture::write_old_file_named(out + "/Ma\xc3\xa9", "theirs");
        RecordingSession session(tree.path("out"));
        QCOMPARE(run(command("tar"), session, {"-tf", "../a.tar"}), listed);
        QCOMPARE(run(command("tar"), session, {"-xf", "../a.tar"}), QString());
        QCOMPARE(fs_fixture::tree_state_named(out), written);
    }

    // What is shown of such names is decoded; U+FFFD stands for a byte that
    // is not UTF-8.
    void names_that_are_not_utf8_are_shown_decoded()
    {
        TempTree tree;
        tree.make_dir("src");
        fs_fixture::write_file_named(QFile::encodeName(tree.path("src")) + "/caf\xe9.txt", "one");
        RecordingSession session(tree.root());
        const QString replaced = QStringLiteral("src/caf\uFFFD.txt");
        QCOMPARE(run(command("tar"), session, {"-cf", "a.tar", "src"}), QString());
        QCOMPARE(run(command("tar"), session, {"-tf", "a.tar"}), "src\n" + replaced);
        QCOMPARE(run(command("zip"), session, {"-r", "a.zip", "src"}), "  adding: src/ (stored 0%)\n  adding: " + replaced);
        QCOMPARE(run(command("unzip"), session, {"-l", "a.zip"}).split('\n').at(4).mid(30), replaced);
    }

    void unzip_shows_file_names_as_ls_does_data()
    {
        QTest::addColumn<QString>("archiver");
        QTest::addColumn<bool>("made_on_unix");
        QTest::addColumn<QStringList>("shown"); // for each name below
        QTest::addColumn<QList<QByteArray>>("written");
        // A Latin-1 byte, and one amid valid UTF-8; beside them the decoys
        // "?" and U+FFFD in UTF-8 where the byte stands, each a file with a
        // content of its own.
        const QStringList as_ls{QStringLiteral("caf\uFFFD.txt"), QStringLiteral("ét\uFFFD-日.txt"), QStringLiteral("caf?.txt"),
                                QStringLiteral("caf\uFFFD.txt")};
        QTest::newRow("ours") << "zip" << true << as_ls << file_names_beside_decoys();
        QTest::newRow("Info-ZIP's") << "/usr/bin/zip" << true << as_ls << file_names_beside_decoys();
        // An archiver elsewhere stores code page 437 text without the UTF-8
        // flag (ours flags valid UTF-8 that is not ASCII): that is the name
        // it meant.
        QTest::newRow("ours, marked as made on MS-DOS")
            << "zip" << false
            << QStringList({QStringLiteral("cafΘ.txt"), QStringLiteral("├⌐tΘ-µùÑ.txt"), QStringLiteral("caf?.txt"),
                            QStringLiteral("caf\uFFFD.txt")})
            << QList<QByteArray>({"caf\xce\x98.txt", "\xe2\x94\x9c\xe2\x8c\x90t\xce\x98-\xc2\xb5\xc3\xb9\xc3\x91.txt",
                                  "caf?.txt", "caf\xef\xbf\xbd.txt"});
    }

    // unzip -l and "inflating:" show a file name stored as its bytes as ls
    // and tar -t do, U+FFFD for the stray byte and the UTF-8 around it as it
    // stands, and the file written has those very bytes.
    void unzip_shows_file_names_as_ls_does()
    {
        QFETCH(QString, archiver);
        QFETCH(bool, made_on_unix);
        QFETCH(QStringList, shown);
        QFETCH(QList<QByteArray>, written);
        if (archiver.startsWith('/') && !QFileInfo::exists(archiver))
            QSKIP("no Info-ZIP zip");
        const QList<QByteArray> names = file_names_beside_decoys();
        TempTree tree;
        tree.make_dir("src");
        tree.make_dir("out");
        const QByteArray root = QFile::encodeName(tree.root());
        for (qsizetype i = 0; i < names.size(); ++i)
            fs_fixture::write_file_named(root + "/src/" + names.at(i), QByteArray::number(i));
        RecordingSession session(tree.root());
        if (archiver.startsWith('/')) {
            QProcess zip;
            zip.setWorkingDirectory(tree.root());
            zip.start(archiver, {"-rq", "a.zip", "src"});
            QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);
        } else {
            QCOMPARE(run(command("zip"), session, {"-rq", "a.zip", "src"}), QString());
        }
        if (!made_on_unix) {
            QByteArray bytes = tree.read_file("a.zip");
            for (qsizetype at = bytes.indexOf(QByteArray("PK\x01\x02", 4)); at >= 0;
                 at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at + 4))
                bytes[at + 5] = 0;
            tree.write_file("a.zip", bytes);
        }
        QStringList listed = run(command("unzip"), session, {"-l", "a.zip"}).split('\n').mid(3, names.size() + 1);
        for (QString& line : listed)
            line = line.mid(30);
        QStringList inflated = run(command("unzip"), session, {"a.zip", "-d", "out"}).split('\n').mid(1);
        QStringList expected{"src/"};
        QMap<QByteArray, QByteArray> files{{"src/", ""}};
        for (qsizetype i = 0; i < names.size(); ++i) {
            expected.append("src/" + shown.at(i));
            files.insert("src/" + written.at(i), QByteArray::number(i));
        }
        expected.sort();
        listed.sort();
        QCOMPARE(listed, expected);
        for (QString& line : expected)
            line.prepend("  inflating: ");
        inflated.sort();
        QCOMPARE(inflated, expected);
        QCOMPARE(fs_fixture::tree_named(root + "/out"), files);
    }

    // ------------------------------------------- replacing the archive's name

    // An archive is written under a temporary name and renamed over what
    // stands at its name: a link planted there is replaced, never written
    // through, and a file replaced gives the archive its permissions.
    void an_archive_replaces_what_stands_at_its_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("link");
        for (const bool link : {true, false}) {
            const char* what = link ? "a link" : "a file";
            QTest::addRow("zip over %s", what) << "zip" << QStringList({"-rq", "A.zip", "T"}) << link;
            QTest::addRow("tar over %s", what) << "tar" << QStringList({"-cf", "A.zip", "T"}) << link;
            QTest::addRow("tar -z over %s", what) << "tar" << QStringList({"-czf", "A.zip", "T"}) << link;
        }
    }

    void an_archive_replaces_what_stands_at_its_name()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(bool, link);
        TempTree tree;
        build(tree, {"T/a.txt=alpha", "victim=secret"});
        ::chmod(QFile::encodeName(tree.path("victim")).constData(), 0600);
        if (link)
            build(tree, {"A.zip@victim"});
        else
            QCOMPARE(::rename(QFile::encodeName(tree.path("victim")).constData(),
                              QFile::encodeName(tree.path("A.zip")).constData()),
                     0);
        RecordingSession session(tree.root());
        QCOMPARE(run(command(name), session, args), QString());
        QVERIFY(!fsops::is_symlink(tree.path("A.zip")));
        const QStringList members = name == "zip" ? zip_member_names(tree.path("A.zip")) : tar_member_names(tree.path("A.zip"));
        QCOMPARE(members, QStringList({"T/", "T/a.txt"}));
        if (link) {
            QCOMPARE(tree.read_file("victim"), QByteArray("secret"));
            tree.write_file("fresh", "x");
            QCOMPARE(mode_of(tree.path("A.zip")), mode_of(tree.path("fresh")));
            QCOMPARE(tree.listing(), QStringList({"A.zip", "T/", "T/a.txt", "fresh", "victim"}));
        } else {
            QCOMPARE(mode_of(tree.path("A.zip")), 0600u);
            QCOMPARE(tree.listing(), QStringList({"A.zip", "T/", "T/a.txt"}));
        }
    }

    // A pipe or a device at an archive's name is no file to replace: the
    // null device takes the archive, which goes nowhere, as with the
    // system's tar; any other is refused as a redirection refuses it, and
    // stays the very node it was.
    void an_archive_never_replaces_a_special_file_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("expected");
        for (const special_node::Kind kind :
             {special_node::Kind::NullDevice, special_node::Kind::OtherDevice, special_node::Kind::NamedPipe}) {
            const bool taken = kind == special_node::Kind::NullDevice;
            const QString refused = "Not a regular file: '<root>/A.zip'";
            QTest::addRow("zip -r at %s", special_node::name_of(kind))
                << int(kind) << QStringList({"zip", "-rq", "A.zip", "T"}) << (taken ? "" : "zip: error: " + refused);
            QTest::addRow("tar -cf at %s", special_node::name_of(kind))
                << int(kind) << QStringList({"tar", "-cf", "A.zip", "T"}) << (taken ? "" : "tar: Error: " + refused);
            QTest::addRow("tar -czf at %s", special_node::name_of(kind))
                << int(kind) << QStringList({"tar", "-czf", "A.zip", "T"}) << (taken ? "" : "tar: Error: " + refused);
        }
    }

    void an_archive_never_replaces_a_special_file()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, line);
        QFETCH(QString, expected);
        TempTree tree;
        build(tree, {"T/a.txt=alpha", "T/sub/b.txt=beta"});
        if (!special_node::make(tree.path("A.zip"), special_node::Kind(kind)))
            QSKIP("special files cannot be made here");
        const auto before = special_node::identity_of(tree.path("A.zip"));
        RecordingSession session(tree.root());
        const QString name = line.takeFirst();
        {
            const HangGuard guard(QTest::currentDataTag(), std::chrono::seconds(10));
            QCOMPARE(run(command(name), session, line), expand(tree, expected));
        }
        QVERIFY(special_node::identity_of(tree.path("A.zip")) == before);
        QCOMPARE(tree.listing(), QStringList({"A.zip", "T/", "T/a.txt", "T/sub/", "T/sub/b.txt"}));
    }

    // A pipe put at the archive's name while the archive was written is
    // found when the archive is to take the name, and stays.
    void an_archive_never_replaces_a_pipe_put_at_its_name_meanwhile_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("unnamed_files");
        for (const bool unnamed_files : {true, false}) {
            const char* how = unnamed_files ? "" : ", without unnamed files";
            QTest::addRow("zip -r%s", how) << QStringList({"zip", "-rq", "A.zip", "T"})
                                           << "zip: error: Not a regular file: '<root>/A.zip'" << unnamed_files;
            QTest::addRow("tar -cf%s", how) << QStringList({"tar", "-cf", "A.zip", "T"})
                                            << "tar: Error: Not a regular file: '<root>/A.zip'" << unnamed_files;
            QTest::addRow("tar -czf%s", how) << QStringList({"tar", "-czf", "A.zip", "T"})
                                             << "tar: Error: Not a regular file: '<root>/A.zip'" << unnamed_files;
        }
    }

    void an_archive_never_replaces_a_pipe_put_at_its_name_meanwhile()
    {
        QFETCH(QStringList, line);
        QFETCH(QString, expected);
        QFETCH(bool, unnamed_files);
        TempTree tree;
        build(tree, {"T/a.txt=alpha", "A.zip=old archive"});
        PipeAtName pipe_first("A.zip", unnamed_files);
        const platform::ScopedOverride<fsops::FileSystem> in_place(pipe_first);
        RecordingSession session(tree.root());
        const QString name = line.takeFirst();
        QCOMPARE(run(command(name), session, line), expand(tree, expected));
        QVERIFY(pipe_first.swapped());
        QVERIFY(S_ISFIFO(special_node::identity_of(tree.path("A.zip"))->mode));
        QCOMPARE(tree.listing(), QStringList({"A.zip", "T/", "T/a.txt"}));
    }

    // An extracted member never puts a file, a folder or a link in the place
    // of a pipe or a device: the member is refused and the node stays.
    void extraction_never_replaces_a_special_file_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("expected");
        for (const special_node::Kind kind :
             {special_node::Kind::NullDevice, special_node::Kind::OtherDevice, special_node::Kind::NamedPipe}) {
            const char* what = special_node::name_of(kind);
            QTest::addRow("tar -x, a file over %s", what)
                << int(kind) << "file" << QStringList({"tar", "-xf", "a.tar"})
                << "tar: Error: Not a regular file: '<root>/A'";
            QTest::addRow("tar -x, a folder over %s", what)
                << int(kind) << "folder" << QStringList({"tar", "-xf", "a.tar"})
                << "tar: Error: Not a directory: '<root>/A'";
            QTest::addRow("tar -x, a link over %s", what)
                << int(kind) << "link" << QStringList({"tar", "-xf", "a.tar"})
                << "tar: Error: Not a regular file: '<root>/A'";
            QTest::addRow("unzip, a file over %s", what)
                << int(kind) << "zip" << QStringList({"unzip", "a.zip"})
                << "Archive:  a.zip\n  inflating: A\nunzip: error: Not a regular file: '<root>/A'";
        }
    }

    void extraction_never_replaces_a_special_file()
    {
        QFETCH(int, kind);
        QFETCH(QString, archive);
        QFETCH(QStringList, line);
        QFETCH(QString, expected);
        TempTree tree;
        if (archive == "zip")
            archive_builder::write_zip(tree.path("a.zip"), {file("A", "member")});
        else if (archive == "file")
            archive_builder::write_tar(tree.path("a.tar"), {file("A", "member")});
        else if (archive == "folder")
            archive_builder::write_tar(tree.path("a.tar"), {folder("A/"), file("A/in", "member")});
        else
            archive_builder::write_tar(tree.path("a.tar"), {archive_builder::symlink("A", "elsewhere")});
        if (!special_node::make(tree.path("A"), special_node::Kind(kind)))
            QSKIP("special files cannot be made here");
        const auto before = special_node::identity_of(tree.path("A"));
        const QStringList listing = tree.listing();
        RecordingSession session(tree.root());
        const QString name = line.takeFirst();
        {
            const HangGuard guard(QTest::currentDataTag(), std::chrono::seconds(10));
            QCOMPARE(run(command(name), session, line), expand(tree, expected));
        }
        QVERIFY(special_node::identity_of(tree.path("A")) == before);
        QCOMPARE(tree.listing(), listing);
    }

    // A failure on the way keeps what stood at the archive's name, leaves no
    // part behind, and says why: a full disk in the system's words.
    void a_failed_archive_keeps_what_stood_at_its_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        const QString unreadable = "Input/output error: '<root>/T/b.txt'";
        QTest::newRow("zip, a file unreadable") << "zip" << QStringList({"-rq", "A.zip", "T"}) << "open_file"
                                                << "T/b.txt" << EIO << "zip: error: " + unreadable;
        QTest::newRow("tar, a file unreadable") << "tar" << QStringList({"-cf", "A.zip", "T"}) << "open_file"
                                                << "T/b.txt" << EIO << "tar: Error: " + unreadable;
        QTest::newRow("tar -z, a file unreadable") << "tar" << QStringList({"-czf", "A.zip", "T"}) << "open_file"
                                                   << "T/b.txt" << EIO << "tar: Error: " + unreadable;
        QTest::newRow("zip, the name taken away") << "zip" << QStringList({"-rq", "A.zip", "T"}) << "rename"
                                                  << "A.zip.part-" << EIO
                                                  << "zip: error: Input/output error: '<root>/A.zip'";
        // The archive, open in the folder without a name, is the one file
        // whose mode is set.
        QTest::newRow("tar, the mode refused") << "tar" << QStringList({"-cf", "A.zip", "T"}) << "change_mode"
                                               << "<root>/" << EIO
                                               << "tar: Error: Input/output error: '<root>/A.zip'";
        // The archive is the one file written.
        for (const QStringList& args : {QStringList({"-rq", "A.zip", "T"}), QStringList({"-cf", "A.zip", "T"}),
                                        QStringList({"-czf", "A.zip", "T"})}) {
            const QString name = args.first() == "-rq" ? "zip" : "tar";
            QTest::addRow("%s %s, the disk full", qPrintable(name), qPrintable(args.first()))
                << name << args << "write_data" << "<root>/" << ENOSPC
                << (name == "zip" ? "zip: error: " : "tar: Error: ") + QString("No space left on device");
        }
    }

    void a_failed_archive_keeps_what_stood_at_its_name()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QString, operation);
        QFETCH(QString, where);
        QFETCH(int, code);
        QFETCH(QString, error);
        TempTree tree;
        build(tree, {"T/a.txt=alpha", "T/b.txt=beta", "A.zip=old archive"});
        RecordingSession session(tree.root());
        {
            ScopedFailure failure(operation, expand(tree, where), code);
            QCOMPARE(run(command(name), session, args), expand(tree, error));
            QCOMPARE(failure.failures(), 1);
        }
        QCOMPARE(tree.read_file("A.zip"), QByteArray("old archive"));
        QCOMPARE(tree.listing(), QStringList({"A.zip", "T/", "T/a.txt", "T/b.txt"}));
    }

    // However an archive's process ends while the archive is written, what
    // stood at its name stays and nothing is left beside it. termrun stops
    // when the command opens the second member, after the first one's
    // megabyte, and the signal comes then.
    void a_killed_archive_leaves_only_what_stood_at_its_name_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("signal");
        const QList<QPair<const char*, int>> signals = {
            {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGKILL", SIGKILL}};
        for (const char* line : {"tar -czf A.zip T", "tar -cf A.zip T", "zip -rq A.zip T"}) {
            for (const auto& [name, number] : signals)
                QTest::addRow("%s, %s", line, name) << line << number;
        }
    }

    void a_killed_archive_leaves_only_what_stood_at_its_name()
    {
        QFETCH(QString, line);
        QFETCH(int, signal);
        TempTree tree;
        build(tree, {"T/sub/stop.txt=last", "A.zip=old archive"});
        QByteArray noise(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(38).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        tree.write_file("T/big.bin", noise);
        QProcess termrun;
        termrun.start(program_dir() + "/termrun",
                      {"-C", tree.root(), "-n", "--stop-at", tree.path("T/sub/stop.txt"), line});
        QVERIFY(termrun.waitForStarted());
        termrun.setReadChannel(QProcess::StandardError);
        QByteArray said;
        while (!said.contains("stopped")) {
            QVERIFY2(termrun.waitForReadyRead(20000), said.constData());
            said += termrun.readAllStandardError();
        }
        // The archive is under way: the first member went into it.
        QVERIFY(largest_open_file_in(termrun.processId(), tree.root()) > 512 * 1024);
        QCOMPARE(::kill(pid_t(termrun.processId()), signal), 0);
        QVERIFY(termrun.waitForFinished(20000));
        QCOMPARE(termrun.exitStatus(), QProcess::CrashExit);
        QCOMPARE(tree.read_file("A.zip"), QByteArray("old archive"));
        QCOMPARE(tree.listing(), QStringList({"A.zip", "T/", "T/big.bin", "T/sub/", "T/sub/stop.txt"}));
    }

    // Where the file system cannot make files without a name, an archive is
    // written under a temporary name beside its own, which a failure removes.
    void an_archive_without_unnamed_files_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("full_disk");
        for (const bool full : {false, true}) {
            const char* how = full ? "a full disk" : "whole";
            QTest::addRow("zip, %s", how) << QStringList({"zip", "-rq", "A.zip", "T"})
                                          << (full ? "zip: error: No space left on device" : "");
            QTest::addRow("tar, %s", how) << QStringList({"tar", "-cf", "A.zip", "T"})
                                          << (full ? "tar: Error: No space left on device" : "");
            QTest::addRow("tar -z, %s", how) << QStringList({"tar", "-czf", "A.zip", "T"})
                                             << (full ? "tar: Error: No space left on device" : "");
        }
    }

    void an_archive_without_unnamed_files()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, full_disk);
        TempTree tree;
        build(tree, {"T/a.txt=alpha", "A.zip=old archive"});
        RecordingSession session(tree.root());
        {
            // Writes to the temporary file fail, or no write does.
            NoUnnamedFilesFailing file_system("write_data", full_disk.isEmpty() ? "no such file" : "A.zip.part-", ENOSPC);
            platform::ScopedOverride<fsops::FileSystem> seam(file_system);
            QCOMPARE(run(command(args.first()), session, args.mid(1)), full_disk);
        }
        if (!full_disk.isEmpty())
            QCOMPARE(tree.read_file("A.zip"), QByteArray("old archive"));
        else if (args.first() == "zip")
            QCOMPARE(zip_member_names(tree.path("A.zip")), QStringList({"T/", "T/a.txt"}));
        else
            QCOMPARE(tar_member_names(tree.path("A.zip")), QStringList({"T/", "T/a.txt"}));
        QCOMPARE(tree.listing(), QStringList({"A.zip", "T/", "T/a.txt"}));
    }

    // ----------------------------------------- the end of an archive's writes

    // An archive takes its name only once its last write and its close went
    // through. The last bytes are written as the archive is finished: the
    // end of a gzip stream (as the library closes the archive, which passes
    // over what its close callback says), tar's last record, zip's central
    // directory; and the close is the file's last word on them (a network
    // file system puts the data away only then). A disk that fills up there,
    // `margin` bytes short of the finished archive, or a close that fails,
    // keeps what stood at the name, leaves nothing behind and says why.
    void an_archive_takes_its_name_only_when_whole_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("unnamed_files");
        const QString full = WriteEndFailure::DISK_FULL;
        const QString close = WriteEndFailure::CLOSE_FAILS;
        for (const QStringList& line : ARCHIVE_WRITERS) {
            const QByteArray name = writer_name(line);
            for (const int margin : {1, 512, 4096, 12000})
                QTest::addRow("%s, %d bytes short", name.constData(), margin) << line << full << margin << true;
            QTest::addRow("%s, 512 bytes short, without unnamed files", name.constData()) << line << full << 512 << false;
            QTest::addRow("%s, the close fails", name.constData()) << line << close << 0 << true;
            QTest::addRow("%s, the close fails, without unnamed files", name.constData()) << line << close << 0 << false;
        }
    }

    void an_archive_takes_its_name_only_when_whole()
    {
        QFETCH(QStringList, line);
        QFETCH(QString, failure);
        QFETCH(int, margin);
        QFETCH(bool, unnamed_files);
        TempTree tree;
        tree.write_file("T/a.txt", packable_text(64 * 1024, 42));
        Command& writer = command(line.first());
        RecordingSession session(tree.root());
        QCOMPARE(run(writer, session, line.mid(1)), QString());
        const qint64 whole = QFileInfo(tree.path("A.zip")).size();
        tree.write_file("A.zip", "old archive");
        {
            const WriteEndFailure failing(failure, whole - margin, tree.root() + "/",
                                          unnamed_files ? WriteEndFailure::UnnamedFiles::Made
                                                        : WriteEndFailure::UnnamedFiles::NotMade);
            // A failed close names the archive.
            const QString named = failure == WriteEndFailure::CLOSE_FAILS ? ": '" + tree.path("A.zip") + "'" : QString();
            QCOMPARE(run(writer, session, line.mid(1)), writer_error(line, WriteEndFailure::reason(failure) + named));
        }
        QCOMPARE(tree.read_file("A.zip"), QByteArray("old archive"));
        QCOMPARE(tree.listing(), QStringList({"A.zip", "T/", "T/a.txt"}));
    }

    // The same on a real small file system filled up to one block short of
    // the finished archive, over an old archive or under a new name.
    void an_archive_on_a_full_file_system_takes_no_name_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<bool>("old");
        for (const QStringList& line : ARCHIVE_WRITERS) {
            QTest::addRow("%s, over an old archive", writer_name(line).constData()) << line << true;
            QTest::addRow("%s, a new name", writer_name(line).constData()) << line << false;
        }
    }

    void an_archive_on_a_full_file_system_takes_no_name()
    {
        QFETCH(QStringList, line);
        QFETCH(bool, old);
        TempTree tree;
        SmallFileSystem disk(tree.root(), 1 << 20);
        SKIP_UNLESS_MOUNTED(disk);
        tree.write_file("T/a.txt", packable_text(256 * 1024, 7));
        Command& writer = command(line.first());
        RecordingSession session(tree.root());
        QCOMPARE(run(writer, session, line.mid(1)), QString());
        const qint64 whole = QFileInfo(tree.path("A.zip")).size();
        QVERIFY(QFile::remove(tree.path("A.zip")));
        if (old)
            tree.write_file("A.zip", "old archive");
        QVERIFY(disk.leave_one_block_short_of(whole));
        QCOMPARE(run(writer, session, line.mid(1)), writer_error(line, "No space left on device"));
        QStringList listing{"T/", "T/a.txt", "filler"};
        if (old) {
            QCOMPARE(tree.read_file("A.zip"), QByteArray("old archive"));
            listing.prepend("A.zip");
        }
        QCOMPARE(tree.listing(), listing);
    }

    // An extracted file takes its name, in place of the file there, only
    // once its last write and its close went through.
    void an_extracted_file_takes_its_name_only_when_whole_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QString>("failure");
        const QList<QStringList> lines{{"tar", "-xf", "../A.tar"}, {"tar", "-xzf", "../A.tgz"}, {"unzip", "../A.zip"}};
        for (const QStringList& line : lines) {
            QTest::addRow("%s, the last byte short", qPrintable(line.join(' '))) << line << WriteEndFailure::DISK_FULL;
            QTest::addRow("%s, the close fails", qPrintable(line.join(' '))) << line << WriteEndFailure::CLOSE_FAILS;
        }
    }

    void an_extracted_file_takes_its_name_only_when_whole()
    {
        QFETCH(QStringList, line);
        QFETCH(QString, failure);
        TempTree tree;
        const QByteArray text = packable_text(64 * 1024, 42);
        tree.write_file("T/a.txt", text);
        RecordingSession maker(tree.root());
        QCOMPARE(run(command("tar"), maker, {"-cf", "A.tar", "T"}), QString());
        QCOMPARE(run(command("tar"), maker, {"-czf", "A.tgz", "T"}), QString());
        QCOMPARE(run(command("zip"), maker, {"-rq", "A.zip", "T"}), QString());
        tree.write_file("d/T/a.txt", "old");
        RecordingSession session(tree.path("d"));
        QString said;
        {
            const WriteEndFailure failing(failure, text.size() - 1, tree.path("d/"));
            said = run(command(line.first()), session, line.mid(1));
        }
        // The last line says why, naming the file whose close failed.
        const QString named = failure == WriteEndFailure::CLOSE_FAILS ? ": '" + tree.path("d/T/a.txt") + "'" : QString();
        QCOMPARE(said.section('\n', -1),
                 (line.first() == "tar" ? "tar: Error: " : "unzip: error: ") + WriteEndFailure::reason(failure) + named);
        QCOMPARE(tree.read_file("d/T/a.txt"), QByteArray("old"));
        QCOMPARE(tree.listing(), QStringList({"A.tar", "A.tgz", "A.zip", "T/", "T/a.txt", "d/", "d/T/", "d/T/a.txt"}));
    }

    // The tar stream is filled up to whole records of 10,240 bytes before
    // it is compressed, as a plain one is.
    void tar_fills_its_stream_to_whole_records_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("plain") << "-cf";
        QTest::newRow("gzip") << "-czf";
    }

    void tar_fills_its_stream_to_whole_records()
    {
        QFETCH(QString, option);
        TempTree tree;
        build(tree, {"a.txt=alpha"});
        RecordingSession session(tree.root());
        QCOMPARE(run(command("tar"), session, {option, "a.tar", "a.txt"}), QString());
        QByteArray stream = tree.read_file("a.tar");
        if (option == "-czf") {
            QVERIFY(stream.startsWith("\x1f\x8b"));
            stream = filtered("gzip", {"-dc"}, stream);
            if (stream.isEmpty())
                QSKIP("no gzip to read the stream back");
        }
        QCOMPARE(stream.size(), 10240);
        QCOMPARE(tar_member_names(tree.path("a.tar")), QStringList({"a.txt"}));
    }
};

DIRSCOPE_TEST_MAIN(TestArchiveCommands)
#include "tst_archive_commands.moc"
