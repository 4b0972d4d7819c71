/*
 * Runs command lines through a TerminalSession and compares the screen text, the files and the
 * saved history with expected values. A line is split at ";", its first word replaced by an alias,
 * then pipes and redirections are worked out and the commands called; the tests take these steps
 * singly and together. Small commands registered by the tests stand at the ends of that path and
 * record or print what they are given. The history file is shared by all sessions and removed
 * before each test. Failing writes come from a file system object or a size limit that is in force
 * for one block of code.
 */
#include "common/line_end.h"
#include "endless_device.h"
#include "failing_file_system.h"
#include "file_attributes.h"
#include "log_capture.h"
#include "other_user.h"
#include "scoped_env.h"
#include "session_helpers.h"
#include "shell_home.h"
#include "small_file_system.h"
#include "temp_tree.h"
#include "termrun_client.h"
#include "terminal/commands/shell.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"
#include "write_end_failure.h"
#include "platform/file_descriptor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstring>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records what each call of "rec" received.
struct Received {
    QStringList args;
    // No value means that nothing was piped in, which differs from an empty text that was.
    std::optional<QString> input;
};

QList<Received>& received()
{
    // One list for the whole program, since the recording command and the test that reads it have
    // no other link. It outlives the sessions, so add_recorder empties it.
    static QList<Received> calls;
    return calls;
}

void add_recorder(TerminalSession& session)
{
    // Calls from an earlier test or data row would otherwise be counted in this one.
    received().clear();
    session.registry().register_command(std::make_shared<ScriptedCommand>(
        QStringLiteral("rec"),
        [](CommandSession& s, const QStringList& args) { received().append({args, s.stdin_data()}); }));
}

// "twolines" prints two texts that each end in a line feed.
void add_two_lines(TerminalSession& session)
{
    session.registry().register_command(std::make_shared<ScriptedCommand>(
        QStringLiteral("twolines"), [](CommandSession& s, const QStringList&) {
            // The texts bring their own line feeds, so a join that put one between any two texts
            // would show a blank line.
            s.print_output(QStringLiteral("x\n"));
            s.print_output(QStringLiteral("y\n"));
        }));
}

void write_history(const QByteArray& bytes)
{
    // The bytes go in as they are, with no line end or encoding changed. A session reads the
    // history as it is built, so this has to come first. The file is closed, and so flushed, on
    // return.
    QFile file(TerminalSession::history_file_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void remove_history()
{
    // For a link this removes the link and leaves its target alone. A missing file is no error
    // here.
    QFile::remove(TerminalSession::history_file_path());
}

// "Another program" appending `text` to the file at `path`, through a
// descriptor of its own, before each write the program makes to that file;
// apart from that, a file system that fails as FailingFileSystem does (give
// the operation "nothing" for none). It stops at its first failed write.
class AnotherWriter : public FailingFileSystem {
public:
    // The descriptor is opened here, outside the replaced file system. There is no O_CREAT, so the
    // file must exist by now, and O_APPEND puts each write at the end as it is at that moment,
    // after whatever the program has added.
    AnotherWriter(const QString& path, const QByteArray& text, const QString& failing, int error = 0)
        : FailingFileSystem(failing, path, error)
        , m_text(text)
        , m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC))
    {
    }

    // Each write of the program to the watched file is preceded by one from here, so the two
    // alternate: "old", the other text, a piece of output, the other text again. Writes to
    // different files pass straight through.
    int write_data(int fd, const void* data, size_t size) override
    {
        if (m_fd.valid() && same_file(fd, m_fd.get())) {
            const ssize_t written = ::write(m_fd.get(), m_text.constData(), size_t(m_text.size()));
            // A write cut short by a limit still left bytes in the file. Counting what was
            // written, not what was asked for, keeps written() equal to what a test finds there.
            if (written > 0) {
                m_written += written;
                ++m_writes;
            }
            // A short write counts as a failure as well. Giving up the descriptor closes it, and
            // later calls then skip this branch.
            if (written != m_text.size())
                m_fd = platform::UniqueFd();
        }
        return FailingFileSystem::write_data(fd, data, size);
    }

    // The bytes it got into the file, and in how many writes.
    qint64 written() const { return m_written; }
    int writes() const { return m_writes; }

private:
    static bool same_file(int a, int b)
    {
        struct stat one {};
        struct stat two {};
        // Two descriptors have different numbers even for one file. Device and inode have to match
        // together, because inode numbers repeat across file systems; if either status can't be
        // read, the answer is no.
        return ::fstat(a, &one) == 0 && ::fstat(b, &two) == 0 && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
    }

    QByteArray m_text;
    platform::UniqueFd m_fd;
    qint64 m_written = 0;
    int m_writes = 0;
};

// Puts a named pipe, with a reader, in place of the file at `path` as it
// is about to be opened: what another user could do between a check of the
// name and its opening.
class PipeAtOpening : public fsops::FileSystem {
public:
    explicit PipeAtOpening(const QString& path)
        : m_path(QFile::encodeName(path))
    {
    }

    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        // The swap happens once, at the first opening of exactly this path, as a valid reader
        // marks it done. The name has to be removed first because mkfifo refuses one that exists.
        // The reader opens without waiting for a writer, and with a reader there the opening below
        // doesn't wait either.
        if (path == m_path && !m_reader.valid() && ::unlink(path.constData()) == 0 && ::mkfifo(path.constData(), 0644) == 0)
            m_reader = platform::UniqueFd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        return FileSystem::open_file(path, flags, mode);
    }

    // What went into the pipe.
    QByteArray received() const
    {
        // The descriptor doesn't block, so an empty pipe gives 0 or an error at once; both come
        // out as an empty array.
        char buffer[64];
        const ssize_t got = ::read(m_reader.get(), buffer, sizeof buffer);
        return got > 0 ? QByteArray(buffer, got) : QByteArray();
    }
    // A test has to ask this, since without the swap an untouched pipe would prove nothing.
    bool swapped() const { return m_reader.valid(); }

private:
    QByteArray m_path;
    platform::UniqueFd m_reader;
};

} // namespace

// The order goes from single steps (tokens, quotes, aliases) to whole lines, then to the history,
// paths, pipes and redirections.
class TestCommandLine : public QObject {
    Q_OBJECT

    TestUsers m_users;

private Q_SLOTS:
    // Qt Test calls this before each test and each row of its data, so every one starts with an
    // empty history.
    void init() { remove_history(); }

    void tokeniser_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("pipe without blanks") << "ls|grep x" << QStringList{"ls", "|", "grep", "x"};
        // The longer operator is taken first: three signs are read as ">>" and ">", not as three
        // single ones.
        QTest::newRow("redirection operators") << "a>>>b" << QStringList{"a", ">>", ">", "b"};
        // The sign goes and the file name stays as an ordinary word, so "sort < in.txt" hands the
        // file to sort as an operand.
        QTest::newRow("input redirection dropped") << "sort < in.txt" << QStringList{"sort", "in.txt"};
        // A quote that opens a token also closes it, so the "c" right behind it starts a word of
        // its own.
        QTest::newRow("quoted token ends at its quote") << "echo 'a b'c" << QStringList{"echo", "'a b'", "c"};
        // Inside a word a quote is a plain character and protects nothing, so the blank splits the
        // text in two.
        QTest::newRow("quotes inside words") << "ab'c d'" << QStringList{"ab'c", "d'"};
        QTest::newRow("quoted pipe") << "echo '|'" << QStringList{"echo", "'|'"};
        // With no closing quote the token runs to the end of the line, and its opening quote stays
        // on.
        QTest::newRow("unclosed quote") << "echo 'a" << QStringList{"echo", "'a"};
        QTest::newRow("double quotes") << "x \"a > b\" y" << QStringList{"x", "\"a > b\"", "y"};
        QTest::newRow("control characters") << QString("a\x01 b\x1b[31m") << QStringList{"a\x01", "b\x1b[31m"};
        QTest::newRow("unicode blanks") << QString("a\u3000b") << QStringList{"a", "b"};
        // Unicode classes U+180E as a format character and not as a space, so a split there is
        // more than an ordinary test for blanks gives.
        QTest::newRow("mongolian vowel separator") << QString("a\u180eb") << QStringList{"a", "b"};
        // A byte kept from a name that is not UTF-8 is part of its word.
        const QString kept(QChar(char16_t(0xDCE9)));
        // The byte 0xE9 is held as the code unit 0xDCE9, a surrogate without a partner. It must
        // neither end a word nor be dropped, or the name would no longer match the file.
        QTest::newRow("a name that is not UTF-8") << "cat caf" + kept + ".txt"
                                                  << QStringList{"cat", "caf" + kept + ".txt"};
        QTest::newRow("such a name among operators") << kept + "|" + kept + ">>'" + kept + " x'>\"" + kept
                                                    << QStringList{kept, "|", kept, ">>", "'" + kept + " x'", ">",
                                                                   "\"" + kept};
        QTest::newRow("empty") << "   " << QStringList{};
    }

    void tokeniser()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, tokens);
        // Tokens keep their quotes. The later steps need them to tell the word '|' from the pipe
        // sign, and a quoted "~" from the home folder.
        QCOMPARE(TerminalSession::_split_command(line), tokens);
    }

    void unquote_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("word");
        QTest::newRow("double") << "\"a b\"" << "a b";
        QTest::newRow("single") << "'a'" << "a";
        // One pair comes off, not all: two quotes on each side leave one.
        QTest::newRow("one pair only") << "''a''" << "'a'";
        QTest::newRow("mixed kept") << "'a\"" << "'a\"";
        // A lone quote is both the first and the last character of its token, and the result is an
        // empty word rather than the quote.
        QTest::newRow("lone quote") << "\"" << "";
        QTest::newRow("empty pair") << "''" << "";
        QTest::newRow("plain") << "a" << "a";
    }

    void unquote()
    {
        QFETCH(QString, token);
        QFETCH(QString, word);
        QCOMPARE(TerminalSession::_unquote(token), word);
    }

    void dispatch_hands_over_words_and_aliases_data()
    {
        QTest::addColumn<QStringList>("aliases");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<QStringList>>("calls");
        // The lone quote at the end arrives as an empty third argument and isn't dropped.
        QTest::newRow("unquoted words") << QStringList{} << "rec 'a b' \"c\" \"" << QList<QStringList>{{"a b", "c", ""}};
        // The split at ";" comes before any look at quotes, so each half gets one stray quote,
        // which then stays because it has no partner.
        QTest::newRow("semicolon splits inside quotes")
            << QStringList{} << "rec 'a;rec b'" << QList<QStringList>{{"'a"}, {"b'"}};
        QTest::newRow("empty parts") << QStringList{} << " ; ;rec x;; " << QList<QStringList>{{"x"}};
        // The alias's own words come before the typed ones: "ll -a" runs as "rec -la -a".
        QTest::newRow("alias with arguments") << QStringList{"ll=rec -la"} << "ll -a" << QList<QStringList>{{"-la", "-a"}};
        // The result of an alias isn't looked up again. Otherwise "rec" would turn into "rec -a"
        // without end.
        QTest::newRow("alias of itself runs once") << QStringList{"rec=rec -a"} << "rec" << QList<QStringList>{{"-a"}};
        // One call without arguments, from the plain "rec". The quoted word isn't looked up among
        // the aliases, so no second call follows.
        QTest::newRow("quoted name is no alias") << QStringList{"ll=rec -la"} << "rec; 'll'" << QList<QStringList>{{}};
        // An alias with no text leaves no command to run, not even with the "x" behind it, and the
        // next part still runs.
        QTest::newRow("alias to nothing") << QStringList{"nothing="} << "nothing x; rec y"
                                          << QList<QStringList>{{"y"}};
        QTest::newRow("only the first word") << QStringList{"x=rec 1"} << "rec x" << QList<QStringList>{{"x"}};
    }

    void dispatch_hands_over_words_and_aliases()
    {
        QFETCH(QStringList, aliases);
        QFETCH(QString, line);
        QFETCH(QList<QStringList>, calls);
        TerminalSession session(nullptr);
        add_recorder(session);
        // The split is at the first "=", so a value may hold more of them, and "nothing=" gives an
        // empty value.
        for (const QString& alias : aliases)
            session.aliases().insert(alias.section('=', 0, 0), alias.section('=', 1));
        session.execute_command_line(line, false);
        QList<QStringList> seen;
        for (const Received& call : received())
            seen.append(call.args);
        QCOMPARE(seen, calls);
    }

    void odd_characters_in_a_line_never_break_the_session_data()
    {
        QTest::addColumn<QString>("line");
        // The NUL is added as a character, since inside a string literal it would end the text
        // there.
        QTest::newRow("nul and delete") << QString("say a") + QChar(0) + "b" + QChar(0x7f);
        QTest::newRow("escape sequences") << QString("say \x1b[31mred\x1b[2J\x1b[");
        QTest::newRow("lone surrogate") << QString("say ") + QChar(0xd800) + "x";
        QTest::newRow("separators") << QString("say a") + QChar(0x2028) + "b" + QChar(0x2029) + "c";
        QTest::newRow("unterminated quotes") << QString("say 'a \"b");
        QTest::newRow("only operators") << QString("| > >> |");
    }

    void odd_characters_in_a_line_never_break_the_session()
    {
        QFETCH(QString, line);
        TerminalSession session(nullptr);
        add_test_commands(session);
        session.submit_line(line);
        // A second, plain line shows that the session still runs commands, starts output on a
        // fresh line and records history after the odd one.
        session.submit_line(QStringLiteral("say still here"));
        QVERIFY(screen_text(session).endsWith(QLatin1String("\nstill here")));
        QCOMPARE(session.command_history.constLast(), QStringLiteral("say still here"));
    }

    void command_words_run_as_given()
    {
        TerminalSession session(nullptr);
        add_recorder(session);
        // The alias would swallow "rec" in a typed line. That the command still runs shows that
        // this entry skips aliases.
        session.aliases().insert(QStringLiteral("rec"), QStringLiteral("nothing"));
        const QStringList words = {"x;rm -rf ..;y", "\"q\"", "a | b > c"};
        // The words hold a ";", quotes, a pipe and a redirection sign, and must arrive unchanged:
        // nothing here may be split or unquoted a second time.
        QVERIFY(session.run_command_words(QStringLiteral("rec"), words));
        QCOMPARE(received().size(), 1);
        QCOMPARE(received().first().args, words);
        // The result tells whether a command of that name was found, so the caller can act on an
        // unknown one.
        QVERIFY(!session.run_command_words(QStringLiteral("nosuch"), {}));
    }

    void alias_can_make_a_pipe()
    {
        TerminalSession session(nullptr);
        add_test_commands(session);
        // The pipe sign comes out of the alias, so the line has to be checked for pipes after the
        // alias is put in.
        session.aliases().insert(QStringLiteral("p"), QStringLiteral("say hi | show"));
        QCOMPARE(run_lines(session, {QStringLiteral("p")}), QStringLiteral("hi"));
    }

    void failures_are_reported_and_the_line_goes_on_data()
    {
        // The kind picks what "boom" does: 0 throws a CommandError, 1 a std::runtime_error, 2 is a
        // bare Command that defines no action, and 3 throws std::bad_alloc.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("screen");
        QTest::newRow("command error") << 0 << "Error executing boom: bad thing\nafter";
        QTest::newRow("standard exception") << 1 << "Error executing boom: std failure\nafter";
        QTest::newRow("not overridden") << 2 << "Error executing boom: \nafter";
        // Memory running out gets a text of its own, while the other standard exception is shown
        // with its own message.
        QTest::newRow("out of memory") << 3 << "Error executing boom: Out of memory\nafter";
    }

    void failures_are_reported_and_the_line_goes_on()
    {
        QFETCH(int, kind);
        QFETCH(QString, screen);
        TerminalSession session(nullptr);
        add_test_commands(session);
        add_recorder(session);
        if (kind == 2) {
            session.registry().register_command(std::make_shared<Command>(QStringLiteral("boom")));
        } else {
            session.registry().register_command(std::make_shared<ScriptedCommand>(
                QStringLiteral("boom"), [kind](CommandSession&, const QStringList&) {
                    if (kind == 0)
                        throw CommandError(QStringLiteral("bad thing"));
                    if (kind == 3)
                        throw std::bad_alloc();
                    throw std::runtime_error("std failure");
                }));
        }
        // "boom" stands behind a pipe on purpose: it throws while piped input is set, and the
        // check after it sees whether that input was cleared.
        QCOMPARE(run_lines(session, {QStringLiteral("say x | boom; say after")}), screen);
        session.execute_command_line(QStringLiteral("rec"), false);
        // If the "x" meant for "boom" were still set, this command would receive it as input.
        QVERIFY(!received().constLast().input.has_value());
    }

    void input_reaches_only_the_piped_command()
    {
        TerminalSession session(nullptr);
        add_test_commands(session);
        add_recorder(session);
        // The same command runs twice in one line, once behind a pipe and once after ";", so input
        // left over from the first call would show up in the second.
        session.execute_command_line(QStringLiteral("say a | rec; rec"), false);
        QCOMPARE(received().size(), 2);
        QCOMPARE(received().at(0).input, std::optional<QString>(QStringLiteral("a")));
        QVERIFY(!received().at(1).input.has_value());
    }

    void parts_of_a_line_start_on_new_lines()
    {
        TerminalSession session(nullptr);
        add_test_commands(session);
        session.registry().register_command(std::make_shared<ScriptedCommand>(
            QStringLiteral("nl"), [](CommandSession& s, const QStringList&) { s.print_output(QStringLiteral("x\n")); }));
        // A line feed goes between two parts only where the output doesn't end in one: "a" gets
        // one, "x" brings its own, and "say" without words leaves no blank line.
        QCOMPARE(run_lines(session, {QStringLiteral("say a; nl; say; say c")}), QStringLiteral("a\nx\nc"));
        // Lines run without echo begin their output on a line of its own too.
        QCOMPARE(run_lines(session, {QStringLiteral("say a"), QStringLiteral("say b")}), QStringLiteral("a\nb"));
    }

    void typed_line_is_echoed_and_recorded()
    {
        TerminalSession session(nullptr);
        add_test_commands(session);
        // Takes away what the session printed at its start, so the whole screen can be compared
        // below.
        session.clear_output();
        session.input_line->setText(QStringLiteral("  say hi  "));
        session.process_command();
        QVERIFY(session.input_line->text().isEmpty());
        // The blanks around the typed text are gone in the echo as in the history. The screen was
        // empty, and the prompt still begins with a line feed.
        QCOMPARE(screen_text(session), "\n" + session.get_prompt_text() + " say hi\nhi");
        QCOMPARE(session.command_history, QStringList{"say hi"});
        // The index stands one past the last entry, the place where no old line is chosen yet.
        QCOMPARE(session.history_index, 1);

        session.submit_line(QStringLiteral("   "));
        // A blank line shows a fresh prompt, as a shell does, but isn't recorded.
        QCOMPARE(screen_text(session), "\n" + session.get_prompt_text() + " say hi\nhi\n" + session.get_prompt_text());
        QCOMPARE(session.command_history.size(), 1);
    }

    void history_skips_repeats_and_lives_in_a_private_file()
    {
        {
            TerminalSession session(nullptr);
            add_test_commands(session);
            // A repeat is skipped when it follows its equal directly. The last "say a" comes after
            // "say b" and is recorded again.
            for (const char* line : {"say a", "say a", "say b", "say a"})
                session.submit_line(QString::fromLatin1(line));
            QCOMPARE(session.command_history, (QStringList{"say a", "say b", "say a"}));
        }
        QFile file(TerminalSession::history_file_path());
        // The mask takes the rights of the group and of others; none may be left, as typed lines
        // can hold private text.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                       | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("say a") + TEXT_LINE_END + "say b" + TEXT_LINE_END + "say a" + TEXT_LINE_END);

        // Two sessions append to one file, in the order of entry.
        TerminalSession first(nullptr);
        // Both sessions are open at once and have read the same three lines. A session that wrote
        // back its whole list would erase what the other has added.
        TerminalSession second(nullptr);
        add_test_commands(first);
        add_test_commands(second);
        first.submit_line(QStringLiteral("say 1"));
        second.submit_line(QStringLiteral("say 2"));
        first.submit_line(QStringLiteral("say 3"));
        TerminalSession third(nullptr);
        // The first three entries are those of the block above, and the next three follow in the
        // order in which the two sessions wrote them.
        QCOMPARE(third.command_history.mid(3), (QStringList{"say 1", "say 2", "say 3"}));
    }

    // A failed append to the history removes nothing: what another tab
    // appended meanwhile stays, and so does a line the disk filling up (in
    // its last byte) cut short, or a close that fails; the next line starts
    // on a line of its own rather than run into the cut one.
    void a_failed_history_append_removes_nothing_data()
    {
        WriteEndFailure::add_rows();
    }
    void a_failed_history_append_removes_nothing()
    {
        QFETCH(QString, failure);
        const QByteArray before = QByteArray("say a") + TEXT_LINE_END;
        // The file must exist before the other writer is built, because that one doesn't create
        // it.
        write_history(before);
        TerminalSession session(nullptr);
        add_test_commands(session);
        const QByteArray other = QByteArray("say other") + TEXT_LINE_END;
        const QByteArray long_line = "say " + QByteArray(200, 'x');
        {
            const bool close_fails = failure == WriteEndFailure::CLOSE_FAILS;
            // The two failures are made in different ways. For the close, the file system object
            // fails that operation with EDQUOT; for the full disk it fails nothing, and the size
            // limit below stops the write.
            AnotherWriter another_tab(TerminalSession::history_file_path(), other,
                                      close_fails ? "close_file" : "nothing", EDQUOT);
            // In force until the end of this block, so that "say b" is then saved through the
            // ordinary file system.
            const platform::ScopedOverride<fsops::FileSystem> seam(another_tab);
            // The size the file would have with the old line, the other tab's line and this one
            // complete. A limit one byte below cuts off the last byte of the line end.
            const qint64 whole = before.size() + other.size() + long_line.size() + qsizetype(std::strlen(TEXT_LINE_END));
            std::optional<FileSizeLimit> disk_full;
            if (!close_fails)
                disk_full.emplace(rlim_t(whole - 1));
            session.submit_line(QString::fromLatin1(long_line));
            // One write by the other tab means that the session saved its line in a single write,
            // and that the other text went in just before it.
            QCOMPARE(another_tab.writes(), 1);
        }
        session.submit_line(QStringLiteral("say b"));
        QFile file(TerminalSession::history_file_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Both failures must end in the same bytes. After the cut the missing line end is supplied
        // before "say b"; after the failed close it was already there, and a second one would show
        // as a blank line.
        QCOMPARE(file.readAll(), before + other + long_line + TEXT_LINE_END + "say b" + TEXT_LINE_END);
    }

    // A history linked to the null device is the usual way to keep none:
    // every tab reads it as empty and keeps nothing, without a word.
    void history_linked_to_the_null_device_keeps_nothing_silently()
    {
        QTemporaryDir devices;
        // An empty name means that the node couldn't be made, which takes special rights.
        const QString device = null_device(devices.path());
        if (device.isEmpty())
            QSKIP("root cannot make a device node here");
        // The link stands at the history's own name, which init() has left free.
        QVERIFY(QFile::link(device, TerminalSession::history_file_path()));
        LogCapture log;
        // The second session starts after the first has "saved" a line, so a line kept anywhere
        // would show up in its history.
        for (int tab = 0; tab < 2; ++tab) {
            TerminalSession session(nullptr);
            add_test_commands(session);
            QCOMPARE(session.command_history, QStringList());
            session.submit_line(QStringLiteral("say hi"));
            QCOMPARE(session.command_history, QStringList{"say hi"});
        }
        QCOMPARE(log.lines(), QStringList());
        // Saving must go through the link. Putting a new file in its place would end the user's
        // setting and begin keeping a history.
        QCOMPARE(QFileInfo(TerminalSession::history_file_path()).symLinkTarget(), device);
    }

    void history_file_loads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("entries");
        // Lines of blanks are left out, but the blanks around a real entry stay as they are.
        QTest::newRow("blank lines skipped") << QByteArray("ls\n\n   \n  cd x  \n") << QStringList{"ls", "  cd x  "};
        QTest::newRow("all line ends") << QByteArray("a\r\nb\rc\nd") << QStringList{"a", "b", "c", "d"};
        // Without the mark at its start a line is taken literally, so a backslash and an "n"
        // remain two characters.
        QTest::newRow("backslashes of a plain line") << QByteArray("say a\\nb \\\\\n")
                                                     << QStringList{"say a\\nb \\\\"};
        // The byte 0x1E marks a line whose line breaks and backslashes are escaped. A backslash
        // before another letter, or at the very end, isn't an escape and stays in the text.
        QTest::newRow("escaped line") << QByteArray("ls\n\x1e" "say a\\nb\\r\\\\c\\x \\\r\n")
                                      << QStringList{"ls", "say a\nb\r\\c\\x \\"};
        // A byte that is not UTF-8 is kept as the name's byte it may be.
        QTest::newRow("not UTF-8") << QByteArray("ls\n\xff\xfe\n")
                                   << QStringList{"ls", QString(QChar(char16_t(0xDCFF))) + QChar(char16_t(0xDCFE))};
    }

    void history_file_loads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, entries);
        write_history(bytes);
        TerminalSession session(nullptr);
        QCOMPARE(session.command_history, entries);
        // One past the newest entry, so the first press of Up brings that one.
        QCOMPARE(session.history_index, entries.size());
    }

    // Every line saved is read back by the next start as that one line,
    // whatever line breaks it holds; lines without one are written as typed.
    void history_keeps_each_line_whole_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("file");
        const QByteArray end(TEXT_LINE_END);
        const QString mark(QChar(char16_t(0x1E)));
        const QByteArray m("\x1e");
        // Backslashes alone need no escaping, since an unmarked line is read literally.
        QTest::newRow("plain lines as typed")
            << QStringList{"say a\\nb", "say \\", "say \\r"} << "say a\\nb" + end + "say \\" + end + "say \\r" + end;
        // With a break inside, the line gets the mark and the break is written as a backslash and
        // "n". Written raw, "rm keep" would come back as a command of its own.
        QTest::newRow("line feed inside") << QStringList{"say \"x\nrm keep\nz\"", "say b"}
                                          << m + "say \"x\\nrm keep\\nz\"" + end + "say b" + end;
        QTest::newRow("carriage return inside") << QStringList{"say a\rrm keep"} << m + "say a\\rrm keep" + end;
        QTest::newRow("CR LF inside") << QStringList{"say a\r\nrm keep"} << m + "say a\\r\\nrm keep" + end;
        // In a marked line each backslash is doubled. Otherwise the typed backslash and "n"
        // couldn't be told from the real line feed behind them.
        QTest::newRow("break and backslashes")
            << QStringList{"say \\n\n\\\\"} << m + "say \\\\n\\n\\\\\\\\" + end;
        // A line that starts with the mark itself gets a second one in front. With just its own,
        // the reader would take it off as a sign and lose a character.
        QTest::newRow("begins with the mark")
            << QStringList{mark + "say a", mark} << m + m + "say a" + end + m + m + end;
        // A byte that is not UTF-8 stays the byte it was.
        QTest::newRow("byte of a name")
            << QStringList{"cat \"a" + QString(QChar(char16_t(0xDCE9))) + "\nb\""} << m + "cat \"a\xe9\\nb\"" + end;
    }

    void history_keeps_each_line_whole()
    {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, file);
        {
            TerminalSession session(nullptr);
            add_test_commands(session);
            for (const QString& line : lines)
                session.submit_line(line, false);
            QCOMPARE(session.command_history, lines);
        }
        QFile saved(TerminalSession::history_file_path());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The bytes are compared as well as the lines read back below: a writer and a reader with
        // the same mistake would agree with each other.
        QCOMPARE(saved.readAll(), file);
        // Takes out the owner's read and write rights; nothing else may be set, not even the right
        // to execute.
        QCOMPARE(saved.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                         | QFileDevice::WriteUser),
                 QFileDevice::Permissions());
        TerminalSession next_start(nullptr);
        QCOMPARE(next_start.command_history, lines);
    }

    // Text pasted with a line break runs as one line, as before (the break
    // separates words), and comes back as that line: never a part of it as
    // a command of its own.
    void pasted_lines_come_back_as_one_line()
    {
        TempTree tree({{QStringLiteral("victim"), QByteArray("keep")}});
        // If the break ended the command, the second half would delete the file "victim", which
        // makes a wrong split visible.
        const QString pasted = QStringLiteral("echo rm\nrm victim");
        {
            TerminalSession session(nullptr, tree.root());
            session.input_line->setText(pasted);
            session.clear_output();
            session.process_command();
            // Echo prints its words joined by blanks, so the words on both sides of the break must
            // show up as arguments of one command.
            QVERIFY2(screen_text(session).contains(QLatin1String("\nrm rm victim")), qPrintable(screen_text(session)));
            QVERIFY(tree.exists("victim"));
        }
        TerminalSession next_start(nullptr, tree.root());
        QCOMPARE(next_start.command_history, QStringList{pasted});
        QTest::keyClick(next_start.input_line, Qt::Key_Up);
        QCOMPARE(next_start.input_line->text(), pasted);
        // There is a single entry, so a second Up has nowhere to go and must leave the text alone.
        QTest::keyClick(next_start.input_line, Qt::Key_Up);
        QCOMPARE(next_start.input_line->text(), pasted);
        // Running the recalled text has to do what the first run did, and not run its second half.
        next_start.process_command();
        QVERIFY(tree.exists("victim"));
        // The line equals the last entry, so it isn't recorded again.
        QCOMPARE(next_start.command_history, QStringList{pasted});
    }

    void prompt_shows_the_home_folder_as_tilde_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("prompt");
        const QString home = QDir::homePath();
        QTest::newRow("home") << home << "~ $:";
        QTest::newRow("below home") << home + "/docs" << "~/docs $:";
        QTest::newRow("prefix without separator") << home + "a/x" << "~a/x $:";
        QTest::newRow("outside") << QStringLiteral("/") << "/ $:";
    }

    void prompt_shows_the_home_folder_as_tilde()
    {
        QFETCH(QString, folder);
        QFETCH(QString, prompt);
        // The folder must be there before the session is built: a missing start folder isn't used.
        QDir().mkpath(folder);
        TerminalSession session(nullptr, folder);
        QCOMPARE(session.get_prompt_text(), prompt);
        // The same prompt between the terminal codes for bold green and for reset, so the plain
        // and the coloured form can't drift apart.
        QCOMPARE(session.get_ansi_prompt(), "\x1b[1;32m" + prompt + "\x1b[0m");
        QCOMPARE(session.prompt_label->text(), prompt);
    }

    void command_words_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("word");
        const QString home = QDir::homePath();
        QTest::newRow("home") << "~" << home;
        QTest::newRow("below home") << "~/a" << home + "/a";
        // The expected folder comes from the user database, since root's home need not lie beside
        // this user's.
        QTest::newRow("another user's home") << "~root/a" << shell_home_of("root") + "/a";
        // An unknown user leaves the word as typed, so it can still name a file.
        QTest::newRow("no such user") << "~nosuchuser/a" << "~nosuchuser/a";
        // The quotes come off, but they also forbid the expansion, so the order matters: taken off
        // first, the word would look like an unquoted "~".
        QTest::newRow("single quoted") << "'~'" << "~";
        QTest::newRow("double quoted") << "\"~\"" << "~";
        QTest::newRow("quoted path") << "'~/x'" << "~/x";
        // The word doesn't begin with a quote, so none comes off, and what follows the tilde isn't
        // a user's name.
        QTest::newRow("quote after the tilde") << "~'x/y'" << "~'x/y'";
        QTest::newRow("not a user name") << "~$x/y" << "~$x/y";
        QTest::newRow("tilde inside") << "a~/b" << "a~/b";
        QTest::newRow("quotes still come off") << "\"a b\"" << "a b";
    }

    void command_words()
    {
        QFETCH(QString, token);
        QFETCH(QString, word);
        QCOMPARE(TerminalSession::_word(token), word);
    }

    // A "~" written in quotes is a name, wherever the word goes: a folder
    // named "~" is reached beside the home, never the home itself. One typed
    // without quotes is still the home.
    void quoted_tilde_is_a_name_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("added");

        // Folders appear in the listing with a "/" at the end, so removing "~" takes two entries
        // away: the folder and the file in it.
        QTest::newRow("rm -r '~'") << QStringList{"rm -r '~'"} << "" << QStringList{"work/~/", "work/~/x"}
                                   << QStringList{};
        QTest::newRow("rm -r \"~\"") << QStringList{"rm -r \"~\""} << "" << QStringList{"work/~/", "work/~/x"}
                                     << QStringList{};
        QTest::newRow("rm '~/x'") << QStringList{"rm '~/x'"} << "" << QStringList{"work/~/x"} << QStringList{};
        QTest::newRow("mv") << QStringList{"mv '~' moved"} << "" << QStringList{"work/~/", "work/~/x"}
                            << QStringList{"work/moved/", "work/moved/x"};
        // The folder is reached by name and "pwd" then shows it, with "<work>" in place of the
        // temporary path.
        QTest::newRow("cd") << QStringList{"cd '~'", "pwd"} << "<work>/~" << QStringList{} << QStringList{};
        QTest::newRow("ls") << QStringList{"ls '~'"} << "x" << QStringList{} << QStringList{};
        QTest::newRow("cat") << QStringList{"cat \"~/x\""} << "literal" << QStringList{} << QStringList{};
        // Both files are read afterwards: the one in the folder named "~" has the new text, and
        // the one in the home still has its old.
        QTest::newRow("redirection target") << QStringList{"echo new > '~/x'", "cat '~/x'", "cat ~/x"}
                                            << "new\nat home" << QStringList{} << QStringList{};
        QTest::newRow("append target") << QStringList{"echo new >> \"~/y\"", "cat '~/y'"} << "new"
                                       << QStringList{} << QStringList{"work/~/y"};
        QTest::newRow("pipe") << QStringList{"cat '~/x' | cat"} << "literal" << QStringList{} << QStringList{};
        // The alias texts keep their quotes until the line is worked out, so a quoted tilde in an
        // alias is a name too.
        QTest::newRow("alias") << QStringList{"lit", "home"} << "literal\nat home" << QStringList{}
                               << QStringList{};
        QTest::newRow("source") << QStringList{"source s.sh"} << "literal\nat home" << QStringList{}
                                << QStringList{};
        // A program from outside knows nothing of "~", so the word has to be expanded, or
        // unquoted, before the program gets it.
        QTest::newRow("outside program") << QStringList{"/bin/cat '~/x'", "/bin/cat ~/x"} << "literal\nat home"
                                         << QStringList{} << QStringList{};
        QTest::newRow("unquoted: cat, ls") << QStringList{"cat ~/x", "ls ~"} << "at home\nx"
                                           << QStringList{} << QStringList{};
        // "~", "~/" and no word at all lead to the same folder. Going to "/" in between makes each
        // of the three moves count.
        QTest::newRow("unquoted: cd") << QStringList{"cd ~", "pwd", "cd /", "cd ~/", "pwd", "cd /", "cd", "pwd"}
                                      << "<home>\n<home>\n<home>" << QStringList{} << QStringList{};
        QTest::newRow("unquoted: redirection") << QStringList{"echo new > ~/y"} << "" << QStringList{}
                                               << QStringList{"home/y"};
        QTest::newRow("unquoted: rm") << QStringList{"rm ~/x"} << "" << QStringList{"home/x"} << QStringList{};
    }

    void quoted_tilde_is_a_name()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, added);
        // A file "x" lies in both places with different contents, so the output tells which of
        // them a command reached.
        TempTree tree({{QStringLiteral("home/x"), QByteArray("at home")},
                       {QStringLiteral("work/~/x"), QByteArray("literal")},
                       {QStringLiteral("work/s.sh"), QByteArray("cat '~/x'\ncat ~/x\n")}});
        // Set before the session is built, and put back when the test ends.
        const ScopedEnv home("HOME", QFile::encodeName(tree.path("home")));
        QStringList expected = tree.listing();
        TerminalSession session(nullptr, tree.path("work"));
        session.aliases().insert(QStringLiteral("lit"), QStringLiteral("cat '~/x'"));
        session.aliases().insert(QStringLiteral("home"), QStringLiteral("cat ~/x"));

        QString shown = run_lines(session, lines);
        // The temporary paths differ from run to run, so marks take their place before the screen
        // is compared.
        shown.replace(tree.path("work"), QStringLiteral("<work>")).replace(tree.path("home"), QStringLiteral("<home>"));
        QCOMPARE(shown, screen);
        // The expected listing is the one from the start with the named entries taken out and the
        // new ones put in. Comparing it whole also catches a change that no row speaks of.
        for (const QString& entry : gone)
            expected.removeOne(entry);
        expected += added;
        // The added entries stand at the end and have to be put in the order that listing() gives.
        expected.sort();
        QCOMPARE(tree.listing(), expected);
    }

    // "~name" is the home folder of that user in the system's user
    // database, as the shell reads it, never the folder of that name beside
    // the home (decoys stand there under both names); with no such user the
    // word stays as typed and names a file in the current folder.
    void user_home_references_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");
        QTest::newRow("cd ~root") << QStringList{"cd ~root", "pwd"} << "<root>";
        QTest::newRow("cd ~root/") << QStringList{"cd ~root/", "pwd"} << "<root>";
        QTest::newRow("cd ~nosuchuser") << QStringList{"cd ~nosuchuser", "pwd"} << "<work>/~nosuchuser";
        // The message shows the expanded path, which proves where the word led without needing a
        // readable file in root's home.
        QTest::newRow("cat ~root/...") << QStringList{"cat ~root/decoy"}
                                       << "cat: <root>/decoy: No such file or directory";
        QTest::newRow("cat ~nosuchuser/...") << QStringList{"cat ~nosuchuser/decoy"} << "literal";
        QTest::newRow("redirection to ~nosuchuser/...")
            << QStringList{"echo new > ~nosuchuser/decoy", "cat '~nosuchuser/decoy'"} << "new";
    }

    void user_home_references()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        // The home will be "home/ann", so the first two files lie beside it under the user names.
        // A tilde taken as "the folder next to the home" would find "decoy" there instead of
        // "literal".
        TempTree tree({{QStringLiteral("home/root/decoy"), QByteArray("decoy")},
                       {QStringLiteral("home/nosuchuser/decoy"), QByteArray("decoy")},
                       {QStringLiteral("work/~nosuchuser/decoy"), QByteArray("literal")}});
        tree.make_dir(QStringLiteral("home/ann"));
        const ScopedEnv home("HOME", QFile::encodeName(tree.path("home/ann")));
        TerminalSession session(nullptr, tree.path("work"));
        const QString root_home = shell_home_of(QStringLiteral("root"));
        // If the system had no home for root, the word would stay as typed and the rows for root
        // would test something else.
        QVERIFY(!root_home.startsWith(QLatin1Char('~')));
        // A file of that name in root's real home would turn the expected error into its contents.
        QVERIFY(!QFileInfo::exists(root_home + "/decoy"));

        const QString shown = run_lines(session, lines);
        QCOMPARE(shown, QString(screen).replace("<work>", tree.path("work")).replace("<root>", root_home));
        // A redirection that went to a folder beside the home would have changed one of these
        // files.
        QCOMPARE(tree.read_file("home/root/decoy"), QByteArray("decoy"));
        QCOMPARE(tree.read_file("home/nosuchuser/decoy"), QByteArray("decoy"));
    }

    void resolve_path_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("resolved");
        const QString home = QDir::homePath();
        // The expected paths follow from the words and the folder "/work/x" alone: ".", ".." and
        // doubled separators are resolved in the text.
        QTest::newRow("relative") << "sub/dir" << "/work/x/sub/dir";
        QTest::newRow("parent") << "../y" << "/work/y";
        QTest::newRow("absolute") << "/etc//a/./b" << "/etc/a/b";
        QTest::newRow("empty") << "" << "/work/x";
        // A word ending in "/" or "/." names a folder: the path says so.
        QTest::newRow("ending in a separator") << "/etc//a/./b/" << "/etc/a/b/";
        QTest::newRow("ending in a dot") << "b/." << "/work/x/b/";
        QTest::newRow("the current folder") << "." << "/work/x";
        QTest::newRow("the current folder, as a folder") << "./" << "/work/x/";
        // A closing ".." gives the parent without a separator at its end, unlike "/" and "/.".
        QTest::newRow("a parent") << "b/.." << "/work/x";
        // For the root the separator is the whole path, so it must neither vanish nor be doubled.
        QTest::newRow("the root") << "/." << "/";
        // The command line expands a "~" typed without quotes; one that
        // reaches a command is a name.
        QTest::newRow("tilde is a name") << "~" << "/work/x/~";
        QTest::newRow("below a folder named tilde") << "~/a" << "/work/x/~/a";
        QTest::newRow("tilde and a name") << "~other/a" << "/work/x/~other/a";
    }

    void resolve_path()
    {
        QFETCH(QString, path);
        QFETCH(QString, resolved);
        TerminalSession session(nullptr);
        // Sets the base for the relative rows, whether or not such a folder exists here.
        session.change_directory(QStringLiteral("/work/x"));
        QCOMPARE(session.resolve_path(path), resolved);
    }

    void folder_changes_from_outside()
    {
        TempTree tree({{"a/", {}}, {"file.txt", "x"}});
        TerminalSession session(nullptr, tree.path("a"));
        QSignalSpy changed(&session, &TerminalSession::cwd_changed);
        // Two other spellings of the current folder and one that is missing: none is a change, so
        // no signal may be sent, or a listener would react to nothing.
        session.set_current_directory(tree.path("a") + "/");
        session.set_current_directory(tree.path("a") + "/./");
        session.set_current_directory(tree.path("missing"));
        QCOMPARE(changed.count(), 0);
        session.set_current_directory(tree.root());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(session.cwd(), tree.root());
        // The label has to follow a change from outside, as it does after a "cd" in the terminal.
        QCOMPARE(session.prompt_label->text(), session.get_prompt_text());

        TerminalSession on_file(nullptr, tree.path("file.txt"));
        // A start path that exists is taken even if it is a file; one that doesn't exist is
        // replaced by the folder of the process.
        QCOMPARE(on_file.cwd(), tree.path("file.txt"));
        TerminalSession on_missing(nullptr, tree.path("missing"));
        QCOMPARE(on_missing.cwd(), QDir::currentPath());
    }

    void environment_copy_is_the_sessions_own()
    {
        // Set before the session is built, because the session takes its copy of the environment
        // then.
        qputenv("LANG", "C");
        qputenv("dirscope_lower_case", "kept");
        TerminalSession session(nullptr);
        QCOMPARE(session.env().value("LANG"), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(session.env().value("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(session.env().value("PYTHONIOENCODING"), QStringLiteral("utf-8"));
        QCOMPARE(session.env().value("PYTHONUNBUFFERED"), QStringLiteral("1"));
        QCOMPARE(session.env().value("dirscope_lower_case"), QStringLiteral("kept"));
        // The session has changed LANG in its own copy; the program around it must keep its value.
        QCOMPARE(qgetenv("LANG"), QByteArray("C"));
    }

    void pipes_hand_joined_output_on_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        // "say" prints its words as one text and "sayline" prints each as a text of its own, which
        // is why this row has one line and the next has two.
        QTest::newRow("two stages") << "say a b | show" << "a b";
        QTest::newRow("three stages") << "sayline x y | show | show" << "x\ny";
        // A line feed joins two texts only where the first lacks one.
        QTest::newRow("texts ending in line feeds") << "twolines | show" << "x\ny\n";
        // An empty last line is followed by a line feed, so it is not lost.
        QTest::newRow("empty texts are lines") << "sayline a '' b '' | show" << "a\n\nb\n\n";
        QTest::newRow("nothing printed") << "rec | show" << "";
        // In a line with a pipe the ">" isn't an operator, so "say" prints it and no file is made.
        QTest::newRow("redirection inside a pipe is a word") << "say > x | show" << "> x";
        QTest::newRow("first stage gets nothing") << "show | show" << "<none>";
        // A syntax error ends the whole line: the part after ";" doesn't run either, unlike after
        // a command that fails.
        QTest::newRow("empty stage stops the line") << "say a | | show; say later" << "Syntax error: missing command";
        QTest::newRow("trailing pipe") << "say a |" << "Syntax error: missing command";
        QTest::newRow("leading pipe") << "| show; say later" << "Syntax error: missing command";
    }

    void pipes_hand_joined_output_on()
    {
        QFETCH(QString, line);
        QFETCH(QString, screen);
        TerminalSession session(nullptr);
        add_test_commands(session);
        add_recorder(session);
        add_two_lines(session);
        QCOMPARE(run_lines(session, {line}), screen);
        // Capture is over: the screen gets output again.
        QCOMPARE(run_lines(session, {QStringLiteral("say visible")}), QStringLiteral("visible"));
    }

    void redirection_writes_after_the_command_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("screen");
        const QByteArray end(TEXT_LINE_END);
        // The text printed has no line feed, and the file gets one, so a later append begins on a
        // line of its own.
        QTest::newRow("replace") << QStringList{"say hi > out.txt"} << "hi" + end << "";
        QTest::newRow("append") << QStringList{"say hi > out.txt", "say there >> out.txt"}
                                << "hi" + end + "there" + end << "";
        QTest::newRow("nothing printed") << QStringList{"rec > out.txt"} << QByteArray("") << "";
        QTest::newRow("line parts") << QStringList{"sayline a b > out.txt"} << "a" + end + "b" + end << "";
        QTest::newRow("texts ending in line feeds") << QStringList{"twolines > out.txt"} << "x" + end + "y" + end << "";
        // The first line end closes "a" and the second stands for the empty text, just as in a
        // pipe.
        QTest::newRow("empty last text") << QStringList{"sayline a '' > out.txt"} << "a" + end + end << "";
        QTest::newRow("quoted target") << QStringList{"say hi > 'out.txt'"} << "hi" + end << "";
        QTest::newRow("extra words ignored") << QStringList{"say a > out.txt extra"} << "a" + end << "";
        // With both operators in a line, ">>" is the one that counts. The single ">" and the name
        // after it become words of the command, and no file "f1" is written.
        QTest::newRow("append wins") << QStringList{"say a > f1 >> out.txt"} << "a > f1" + end << "";
        QTest::newRow("errors go to the file") << QStringList{"boom > out.txt"}
                                               << "Error executing boom: bad" + end << "";
        // A null array, unlike the empty one for "nothing printed", says that no file may exist at
        // all.
        QTest::newRow("missing target") << QStringList{"rec x >"} << QByteArray()
                                        << "Syntax error: missing redirection target";
        QTest::newRow("missing command") << QStringList{"> out.txt; say later"} << QByteArray()
                                         << "Syntax error: missing command";
        // The command reads the very file it is redirected to and still finds the old text, so the
        // file may be emptied only after the command has run.
        QTest::newRow("old content read first") << QStringList{"say old > out.txt", "readout > out.txt"}
                                                << "old" + end << "";
    }

    void redirection_writes_after_the_command()
    {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, file);
        QFETCH(QString, screen);
        TempTree tree;
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        add_recorder(session);
        add_two_lines(session);
        session.registry().register_command(std::make_shared<ScriptedCommand>(
            QStringLiteral("boom"), [](CommandSession&, const QStringList&) { throw CommandError("bad"); }));
        session.registry().register_command(std::make_shared<ScriptedCommand>(
            QStringLiteral("readout"), [](CommandSession& s, const QStringList&) {
                // The name goes through the session's own folder, as the process may be in another
                // one.
                QFile f(s.resolve_path(QStringLiteral("out.txt")));
                if (f.open(QIODevice::ReadOnly))
                    s.print_output(QString::fromUtf8(f.readAll()));
            }));
        QCOMPARE(run_lines(session, lines), screen);
        // isNull() and not isEmpty(): an empty file is an expected result too.
        if (file.isNull())
            QVERIFY(!tree.exists("out.txt"));
        else
            QCOMPARE(tree.read_file("out.txt"), file);
        // The command before a missing target does not run.
        for (const Received& call : received())
            QVERIFY(call.args != QStringList{"x"});
    }

    void redirection_errors_are_reported_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("folder") << "folder";
        QTest::newRow("missing parent") << "missing/out.txt";
        QTest::newRow("file as folder") << "plain.txt/out.txt";
    }

    void redirection_errors_are_reported()
    {
        QFETCH(QString, target);
        TempTree tree({{"folder/", {}}, {"plain.txt", "keep"}});
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        // The second part shows that, unlike a syntax error, a file that can't be written doesn't
        // end the line.
        const QString screen = run_lines(session, {"say lost > " + target + "; say next"});
        // The full path is expected and not the word as typed, so the user sees which file was
        // meant.
        QVERIFY2(screen.startsWith("Redirection error: " + tree.path(target) + ": "), qPrintable(screen));
        QVERIFY(screen.endsWith(QLatin1String("\nnext")));
        QCOMPARE(tree.read_file("plain.txt"), QByteArray("keep"));
    }

    // A word ending in "/" or "/." names a folder: a redirection there
    // neither empties nor appends to the file of that name, nor makes one,
    // and says the system's reason in the session's own form.
    void redirection_to_a_name_ending_in_a_separator_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("target");
        // Two operators, two names and two endings make eight rows. "nn" doesn't exist, so its
        // rows show that no file of that name is made.
        for (const char* op : {">", ">>"}) {
            for (const char* name : {"plain.txt", "nn"}) {
                for (const char* ending : {"/", "/."})
                    QTest::addRow("%s %s%s", op, name, ending)
                        << QString("say new %1 %2%3; say next").arg(op, name, ending) << QString(name);
            }
        }
    }

    void redirection_to_a_name_ending_in_a_separator()
    {
        QFETCH(QString, line);
        QFETCH(QString, target);
        TempTree tree(QList<TempTree::Entry>{{"plain.txt", "keep"}});
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        // Both endings are reported with a single "/", since resolving the path turns "/." into
        // that.
        QCOMPARE(run_lines(session, {line}), "Redirection error: " + tree.path(target) + "/: Not a directory\nnext");
        QCOMPARE(tree.listing(), QStringList({"plain.txt"}));
        QCOMPARE(tree.read_file("plain.txt"), QByteArray("keep"));
    }

    // ">" writes the file it names, as a shell does: it empties that very
    // file and writes into it, so whatever else reaches the file sees the
    // new text (another hard link, a program holding it open, the file
    // bind-mounted over it), and the file keeps what it carries (inode,
    // mode, owner, ACL, extended attributes). Writing is all it asks: a file
    // that may only be written, in a folder that may not, is written.
    void a_replacing_redirection_writes_the_file_itself_data()
    {
        QTest::addColumn<QString>("shape");
        for (const char* shape : {"another hard link", "a writer holding it open", "an ACL and an attribute",
                                  "a bind-mounted file", "a write-only file in a read-only folder"})
            QTest::newRow(shape) << QString(shape);
    }

    void a_replacing_redirection_writes_the_file_itself()
    {
        QFETCH(QString, shape);
        TempTree tree({{"dir/", {}}, {"dir/f", "old text\n"}, {"source", "old text\n"}, {"new.txt", "new\n"}});
        const QString file = tree.path("dir/f");
        const QByteArray name = QFile::encodeName(file);
        // Another way to the file, which must see the new text.
        QString other_way = file;
        platform::UniqueFd writer;
        // Declared out here because the mount has to last until the results are read, and not just
        // to the end of its branch.
        std::optional<BindMount> bound;
        const TestUser* user = nullptr;
        if (shape == "another hard link") {
            other_way = tree.path("link");
            QCOMPARE(::link(name.constData(), QFile::encodeName(other_way).constData()), 0);
        } else if (shape == "a writer holding it open") {
            // With O_APPEND the later write goes to the end as it is then. With an offset of its
            // own it would leave a gap of zero bytes after the file was emptied.
            writer = platform::UniqueFd(::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
            QVERIFY(writer.valid());
        } else if (shape == "an ACL and an attribute") {
            if (!file_attributes::give_acl_and_attribute(name))
                QSKIP("the file system here keeps no ACL or extended attribute");
        } else if (shape == "a bind-mounted file") {
            bound.emplace(tree.path("source"), file);
            if (!bound->mounted())
                QSKIP("no right to mount here");
            // The file in "dir" is now the one named "source", so the new text has to turn up
            // there.
            other_way = tree.path("source");
        } else {
            // Root may write any folder: a test user, whose file it is,
            // writes it.
            if (::geteuid() == 0 && m_users[0].unavailable().isEmpty()) {
                user = &m_users[0];
                // The user must be able to pass through the temporary folder to reach the file.
                QCOMPARE(::chmod(QFile::encodeName(tree.root()).constData(), 0755), 0);
                user->give(file);
            }
            // The owner may write but not read, and the folder allows no new names. Writing a new
            // file and renaming it over the old one would fail here.
            QCOMPARE(::chmod(name.constData(), 0200), 0);
            QCOMPARE(::chmod(QFile::encodeName(tree.path("dir")).constData(), 0555), 0);
        }
        // Taken after the preparations, so that the extra link, the new owner or the mode 0200 is
        // part of what must stay.
        const struct stat before = fs_fixture::status_of(file);
        const auto carried = file_attributes::all_of(name);
        const QString line = QStringLiteral("cat ../new.txt > f");
        QString screen;
        if (user) {
            // A separate process is needed to work as another user. Its output ends in a line
            // feed, which is trimmed to match the screen text of the other branch.
            screen = termrun_output_as(*user, tree.path("home"), tree.path("dir"), {line}).trimmed();
        } else {
            TerminalSession session(nullptr, tree.path("dir"));
            screen = run_lines(session, {line});
        }
        QByteArray expected = "new\n";
        // It goes on writing into the file the user sees.
        if (writer.valid()) {
            // Five bytes from the program that held the file open all along. They must land behind
            // "new" in the same file and not in one that has lost its name.
            QVERIFY(platform::write_all(writer.get(), "more\n", 5));
            expected += "more\n";
        }
        const struct stat after = fs_fixture::status_of(file);
        // The rights come back before the comparisons, because a failed one leaves the function at
        // once and would leave a folder that can't be emptied.
        QCOMPARE(::chmod(QFile::encodeName(tree.path("dir")).constData(), 0755), 0);
        QCOMPARE(screen, QString());
        QCOMPARE(after.st_dev, before.st_dev);
        // The same device and inode show that the file was written into and not replaced by
        // another of the same name.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, before.st_nlink);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(file_attributes::all_of(name), carried);
        // One shape has taken away the right to read; it is given back after the mode has been
        // compared.
        QCOMPARE(::chmod(name.constData(), before.st_mode | 0600), 0);
        QCOMPARE(tree.read_file("dir/f"), expected);
        QCOMPARE(fs_fixture::read_file_named(QFile::encodeName(other_way)), expected);
    }

    // A redirection whose write fails, on a disk that fills up `margin`
    // bytes short of the file the redirection would leave or at a close
    // that fails, says why in the system's words, and the file holds what
    // was written, as in a shell: the old text is gone after ">" and kept
    // before the new after ">>".
    void a_failed_redirection_names_the_reason_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("existing");
        for (const char* op : {">", ">>"}) {
            // One byte short means that just the end is lost, while 4096 leaves a larger piece
            // unwritten; in both cases the file must hold exactly what fitted.
            for (const int margin : {1, 4096})
                QTest::addRow("%s, %d bytes short", op, margin) << QString(op) << WriteEndFailure::DISK_FULL << margin << true;
            // Here the margin is 0: all the bytes were written before the close reports its error.
            QTest::addRow("%s, the close fails", op) << QString(op) << WriteEndFailure::CLOSE_FAILS << 0 << true;
            QTest::addRow("%s a new file, 1 byte short", op) << QString(op) << WriteEndFailure::DISK_FULL << 1 << false;
        }
    }

    void a_failed_redirection_names_the_reason()
    {
        QFETCH(QString, op);
        QFETCH(QString, failure);
        QFETCH(int, margin);
        QFETCH(bool, existing);
        TempTree tree({{"text.txt", packable_text(64 * 1024, 42)}});
        TerminalSession session(nullptr, tree.root());
        // A first run that succeeds shows what this command puts in a file, so the expected bytes
        // needn't be worked out by hand.
        QCOMPARE(run_lines(session, {"cat text.txt > whole.txt"}), QString());
        const QByteArray output = tree.read_file("whole.txt");
        // Removed again, so that the listing at the end holds just the two files in use.
        QVERIFY(QFile::remove(tree.path("whole.txt")));
        const QByteArray old = existing ? "old\n" : "";
        if (existing)
            tree.write_file("out.txt", old);
        // The complete result: for ">" the output alone, for ">>" the old text before it. The
        // point of failure is counted back from its size.
        const QByteArray whole = (op == ">>" ? old : QByteArray()) + output;
        QString screen;
        {
            // The failure lasts for this block, so the checks below read and list files
            // undisturbed.
            const WriteEndFailure failing(failure, whole.size() - margin, tree.root() + "/");
            screen = run_lines(session, {"cat text.txt " + op + " out.txt"});
        }
        QCOMPARE(screen, "Redirection error: " + tree.path("out.txt") + ": " + WriteEndFailure::reason(failure));
        QCOMPARE(tree.listing(), QStringList({"out.txt", "text.txt"}));
        // With an output of n bytes and a margin of 1, ">" leaves the first n - 1. Nothing is
        // rolled back, and for the failed close the margin of 0 leaves the whole.
        QCOMPARE(tree.read_file("out.txt"), whole.left(whole.size() - margin));
    }

    // The same on a real small file system filled up to one block short of
    // the file the redirection would leave.
    void a_redirection_on_a_full_file_system_names_the_reason_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow(">") << ">";
        QTest::newRow(">>") << ">>";
    }

    void a_redirection_on_a_full_file_system_names_the_reason()
    {
        QFETCH(QString, op);
        TempTree tree;
        // Mounted over the tree's folder, so it has to come before the files, which would
        // otherwise be hidden beneath it.
        SmallFileSystem disk(tree.root(), 1 << 20);
        SKIP_UNLESS_MOUNTED(disk);
        tree.write_file("text.txt", packable_text(256 * 1024, 42));
        TerminalSession session(nullptr, tree.root());
        QCOMPARE(run_lines(session, {"cat text.txt > whole.txt"}), QString());
        const QByteArray output = tree.read_file("whole.txt");
        QVERIFY(QFile::remove(tree.path("whole.txt")));
        const QByteArray old = "old\n";
        tree.write_file("out.txt", old);
        // ">" frees the block the old text holds as it empties the file;
        // ">>" adds to that block.
        const QByteArray whole = (op == ">>" ? old : QByteArray()) + output;
        // One block of the result is already paid for, by the old text. A file of 65 blocks
        // therefore needs 64 from the free space, and one less than that is left.
        QVERIFY(disk.leave_one_block_short_of(whole.size() - disk.block_size()));
        QCOMPARE(run_lines(session, {"cat text.txt " + op + " out.txt"}),
                 "Redirection error: " + tree.path("out.txt") + ": " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
        const QByteArray written = tree.read_file("out.txt");
        QVERIFY(written.size() < whole.size());
        // How many blocks the file system keeps for itself can vary, so the length is given a
        // range of two blocks, while the content must match to the last byte written.
        QVERIFY(written.size() >= whole.size() - 2 * disk.block_size());
        QCOMPARE(written, whole.left(written.size()));
        // "filler" is the file that took up the free space. No temporary file may be left beside
        // the three.
        QCOMPARE(tree.listing(), QStringList({"filler", "out.txt", "text.txt"}));
    }

    // Another program appending to the file while ">>" fails keeps every
    // byte it appended: the failure removes nothing, whether a file size
    // limit or a full disk stops the writes or the close that finishes them
    // fails.
    void a_failed_append_keeps_what_another_program_appended_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("error");
        // Each way of failing has its own error number, and the message must be the system's text
        // for that number.
        QTest::newRow("a file size limit") << "limit" << EFBIG;
        QTest::newRow("a full file system") << "full" << ENOSPC;
        QTest::newRow("the close fails") << "close" << EDQUOT;
    }

    void a_failed_append_keeps_what_another_program_appended()
    {
        QFETCH(QString, failure);
        QFETCH(int, error);
        TempTree tree;
        std::optional<SmallFileSystem> disk;
        if (failure == "full") {
            // Before the files are made, so that they lie on the small disk.
            disk.emplace(tree.root(), 1 << 20);
            SKIP_UNLESS_MOUNTED(*disk);
        }
        tree.write_file("text.txt", packable_text(256 * 1024, 42));
        TerminalSession session(nullptr, tree.root());
        QCOMPARE(run_lines(session, {"cat text.txt > whole.txt"}), QString());
        const QByteArray output = tree.read_file("whole.txt");
        QVERIFY(QFile::remove(tree.path("whole.txt")));
        const QByteArray old = "old\n";
        tree.write_file("out.txt", old);
        // None of its characters is in the output.
        const QByteArray other = "<OTHER>";
        if (disk)
            QVERIFY(disk->leave_one_block_short_of(old.size() + output.size() - disk->block_size()));
        // It opens the file now, before the failure is set up, as a program that was already
        // running would.
        AnotherWriter another(tree.path("out.txt"), other, failure == "close" ? "close_file" : "nothing", error);
        QString screen;
        {
            const platform::ScopedOverride<fsops::FileSystem> seam(another);
            std::optional<FileSizeLimit> limit;
            if (failure == "limit")
                limit.emplace(rlim_t(old.size() + output.size() - 1));
            screen = run_lines(session, {"cat text.txt >> out.txt"});
        }
        QCOMPARE(screen, "Redirection error: " + tree.path("out.txt") + ": " + QString::fromLocal8Bit(std::strerror(error)));
        // It appended between the program's writes, and all of it is there;
        // the rest is the old text and then the output, as far as written.
        QVERIFY2(another.writes() >= 2, qPrintable(QString::number(another.writes())));
        QByteArray ours;
        qint64 theirs = 0;
        // The two writers are told apart by character, which works even where a limit has cut the
        // other program's text short.
        for (const char c : tree.read_file("out.txt")) {
            if (other.contains(c))
                ++theirs;
            else
                ours += c;
        }
        QCOMPARE(theirs, another.written());
        const QByteArray whole = old + output;
        // What is left after taking out the other text must be an unbroken beginning of the
        // result: no piece lost, doubled or out of order.
        QCOMPARE(ours, whole.left(ours.size()));
        // The close fails after the last write, so here nothing may be missing.
        if (failure == "close")
            QCOMPARE(ours, whole);
    }

    // A pipe put in the file's place after the check of its name is refused
    // once opened, before anything is emptied or written: its reader gets
    // nothing.
    void a_pipe_put_in_place_of_the_file_is_refused_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow(">") << ">";
        QTest::newRow(">>") << ">>";
    }
    void a_pipe_put_in_place_of_the_file_is_refused()
    {
        QFETCH(QString, op);
        TempTree tree(QList<TempTree::Entry>{{"out.txt", "old\n"}});
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        // The regular file is there when the name is checked and gone when it is opened, so a
        // check of the name alone lets the pipe through.
        PipeAtOpening swap(tree.path("out.txt"));
        QString screen;
        {
            // In place for this one line; the swap would otherwise also meet the opening of files
            // in later steps.
            const platform::ScopedOverride<fsops::FileSystem> seam(swap);
            screen = run_lines(session, {"say new " + op + " out.txt"});
        }
        QVERIFY(swap.swapped());
        // The reason is the same as for a pipe that was there from the start, so the user sees no
        // difference.
        QCOMPARE(screen, "Redirection error: " + tree.path("out.txt") + ": Not a regular file");
        QCOMPARE(swap.received(), QByteArray());
    }

    // Opening a named pipe for writing would wait for a reader, and the
    // window with it: a target that is not a regular file is refused
    // unopened, except the null device. Run in a separate process, so a
    // redirection that does wait fails the test by the time limit instead of
    // hanging it.
    void redirection_writes_only_regular_files_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        // "%1" is the path, filled in for each row. The line feed belongs to it because the whole
        // output of a process is compared.
        const QString refused = QStringLiteral("Redirection error: %1: Not a regular file\n");
        // The refusal ends neither the line nor the program: the second "cat" still prints its
        // file.
        QTest::newRow("named pipe") << "cat a.txt > ff; cat a.txt" << refused.arg("<root>/ff") + "one\n";
        QTest::newRow("named pipe, appending") << "cat a.txt >> ff" << refused.arg("<root>/ff");
        // The link is followed to find what it leads to, while the message names the link, as the
        // user typed it.
        QTest::newRow("link to a named pipe") << "cat a.txt > to_ff" << refused.arg("<root>/to_ff");
        QTest::newRow("socket") << "cat a.txt > sock" << refused.arg("<root>/sock");
        QTest::newRow("device") << "cat a.txt > /dev/zero" << refused.arg("/dev/zero");
        // A folder isn't a regular file either, but it gets the more exact reason.
        QTest::newRow("folder") << "cat a.txt > sub" << "Redirection error: <root>/sub: Is a directory\n";
        // The text has gone to the device without a message, and just the closing line feed is
        // left of the output.
        QTest::newRow("null device") << "cat a.txt > /dev/null" << "\n";
        QTest::newRow("null device, appending") << "cat a.txt >> /dev/null" << "\n";
        // "<" is no operator: the pipe is an operand, refused by the command.
        QTest::newRow("input from a named pipe") << "cat < ff" << "cat: ff: Not a regular file\n";
    }
    void redirection_writes_only_regular_files()
    {
        QFETCH(QString, line);
        QFETCH(QString, screen);
        TempTree tree({{"a.txt", "one\n"}, {"sub/", {}}});
        // A pipe without a reader: opening it for writing in the ordinary way would wait here.
        QCOMPARE(::mkfifo(QFile::encodeName(tree.path("ff")).constData(), 0644), 0);
        QVERIFY(QFile::link(tree.path("ff"), tree.path("to_ff")));
        // Listening on a path makes a socket file there, which lasts while this object does.
        QLocalServer socket;
        QVERIFY(socket.listen(tree.path("sock")));
        const TermrunResult result = run_termrun({"-C", tree.root(), "-n", line}, 10000);
        // Checked before the output, since a process that was still waiting has none worth
        // comparing.
        QVERIFY2(result.finished, "the redirection waited on a special file");
        QCOMPARE(result.output, QString(screen).replace("<root>", tree.root()));
        // A redirection that replaced its target would have left a regular file here, even with
        // the right message.
        QVERIFY(!QFileInfo(tree.path("ff")).isFile());
        QVERIFY(QFileInfo(tree.path("sub")).isDir());
    }

    void captures_nest()
    {
        TempTree tree(QList<TempTree::Entry>{{"s.sh", "say one\nsay two | show\nsayline three\n"}});
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        // The script's output is captured for the file, and the pipe in its second line captures
        // "two" inside that. When the inner capture ends, the output has to go back to the outer
        // one and not to the screen; "shown" then tells that the outer one has ended as well.
        QCOMPARE(run_lines(session, {QStringLiteral("source s.sh > out.txt; say shown")}), QStringLiteral("shown"));
        const QByteArray end(TEXT_LINE_END);
        QCOMPARE(tree.read_file("out.txt"), "one" + end + "two" + end + "three" + end);
    }

    // The line feed between the commands of one line follows the capture's
    // last line, not the screen's.
    void parts_of_a_line_in_a_capture_start_on_new_lines()
    {
        TempTree tree(QList<TempTree::Entry>{{"s.sh", "say a; say b\nsayline c; say d\n"}});
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        // The screen's last line is left open on purpose. Looking at it, the session would put a
        // line feed before "a", while the capture is still empty and needs none.
        QCOMPARE(run_lines(session, {QStringLiteral("say open"), QStringLiteral("source s.sh > out.txt")}),
                 QStringLiteral("open"));
        const QByteArray end(TEXT_LINE_END);
        // Each of the four commands gets exactly one line end, whether ";" or a new line of the
        // script comes before it.
        QCOMPARE(tree.read_file("out.txt"), "a" + end + "b" + end + "c" + end + "d" + end);
    }

    void a_script_that_sources_itself_stops_and_the_rest_goes_on()
    {
        // A bracket goes out before the script calls itself and another after it, so the screen
        // shows how deep it went and that each level was finished.
        TempTree tree(QList<TempTree::Entry>{{"self.sh", "say [\nsource self.sh\nsay ]\n"}});
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        const QString screen = run_lines(session, {QStringLiteral("source self.sh; say done")});
        const int depth = SourceCommand::MAX_DEPTH;
        const QString message = QStringLiteral("source: scripts nested more than %1 deep; not running self.sh").arg(depth);
        // With a depth of 3 this would be three "[", the message once, and three "]". The refused
        // call is one command that fails, so each script goes on with its last line.
        const QStringList lines = QStringList(depth, "[") + QStringList{message} + QStringList(depth, "]");
        // "done" comes from the typed line itself, which must go on after the script as it would
        // after any other command.
        QCOMPARE(screen, (lines + QStringList{"done"}).join(QLatin1Char('\n')));
    }
};

DIRSCOPE_TEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
