#pragma once

#include "temp_tree.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

// An unprivileged user account made for one test with useradd (with a group
// of its own) and removed with userdel when the object goes, so a test can
// act as another user would: plant a link in a shared folder, save a file in
// a folder it may not write. Only root can make accounts; `unavailable()`
// says why there is none, and the test skips with that reason.
class TestUser {
public:
    TestUser()
    {
        if (::geteuid() != 0) {
            m_unavailable = QStringLiteral("only root can make the other users this test needs");
            return;
        }
        static int made = 0;
        // Other tests may be making users at the same time and hold the
        // account files' lock for a moment: try again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name = QStringLiteral("dstest%1u%2").arg(QCoreApplication::applicationPid()).arg(made++);
            const int status = QProcess::execute(QStringLiteral("useradd"),
                                                 {QStringLiteral("-M"), QStringLiteral("-U"), QStringLiteral("-s"),
                                                  QStringLiteral("/usr/sbin/nologin"), name});
            if (status < 0) {
                m_unavailable = QStringLiteral("useradd cannot be run");
                return;
            }
            if (status == 0) {
                const passwd* entry = ::getpwnam(QFile::encodeName(name).constData());
                if (!entry)
                    break;
                m_name = name;
                m_uid = entry->pw_uid;
                m_gid = entry->pw_gid;
                return;
            }
            QThread::msleep(100);
        }
        m_unavailable = QStringLiteral("useradd failed to make a user");
    }

    ~TestUser()
    {
        if (m_name.isEmpty())
            return;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (QProcess::execute(QStringLiteral("userdel"), {m_name}) == 0)
                break;
            QThread::msleep(100);
        }
        if (::getgrnam(QFile::encodeName(m_name).constData()))
            QProcess::execute(QStringLiteral("groupdel"), {m_name});
    }

    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    const QString& unavailable() const { return m_unavailable; }
    const QString& name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Gives the entry at `path` (a link itself, not its target) to this
    // user and their group, or to `group` when given.
    void give(const QString& path, gid_t group = gid_t(-1)) const
    {
        QVERIFY2(::lchown(QFile::encodeName(path).constData(), m_uid, group == gid_t(-1) ? m_gid : group) == 0,
                 qPrintable(path));
    }

private:
    QString m_unavailable;
    QString m_name;
    uid_t m_uid = uid_t(-1);
    gid_t m_gid = gid_t(-1);
};

// Test users made on first use and kept while the test object lives, since
// making one takes a while: a test object holds one of these and its rows
// share the users.
class TestUsers {
public:
    const TestUser& operator[](std::size_t index)
    {
        while (m_users.size() <= index)
            m_users.push_back(std::make_unique<TestUser>());
        return *m_users[index];
    }

private:
    std::vector<std::unique_ptr<TestUser>> m_users;
};

// Skips the test when `user` could not be made; anything that needs test
// users and says through unavailable() why it has none will do as well.
#define REQUIRE_TEST_USER(user)                                      \
    do {                                                             \
        if (!(user).unavailable().isEmpty())                         \
            QSKIP(qPrintable((user).unavailable()));                 \
    } while (false)

// A file a user may write but no replacement file can stand in for: its
// folder is root's, so the user may add no file there; or its group is one
// the user is not in (another user's), which a file the user makes cannot
// take; or both. A test of a rewrite in place adds these rows with
// add_rows() and arranges the current row's file with arrange().
class UnreplaceableFile {
public:
    static void add_rows()
    {
        QTest::addColumn<bool>("root_folder");
        QTest::addColumn<bool>("other_group");
        QTest::addColumn<uint>("mode");
        QTest::newRow("own file in a root-owned folder") << true << false << 0644u;
        QTest::newRow("file of a group the user is not in") << false << true << 0640u;
        QTest::newRow("both") << true << true << 0664u;
    }

    // The current row's case, for the first of `users`, the second being
    // the other user.
    explicit UnreplaceableFile(TestUsers& users)
        : m_user(users[0])
        , m_other(users[1])
    {
        QFETCH(bool, root_folder);
        QFETCH(bool, other_group);
        QFETCH(uint, mode);
        m_root_folder = root_folder;
        m_group = other_group ? m_other.gid() : m_user.gid();
        m_mode = mode;
    }

    // Why either user could not be made, for REQUIRE_TEST_USER.
    const QString& unavailable() const
    {
        return m_user.unavailable().isEmpty() ? m_other.unavailable() : m_user.unavailable();
    }
    const TestUser& user() const { return m_user; }

    // Gives the file `relative` of `tree` to the user, with the row's group
    // and mode, and its folder too unless root keeps it; the tree's root is
    // opened for the user to pass.
    void arrange(const TempTree& tree, const QString& relative) const
    {
        const QString path = tree.path(relative);
        QVERIFY2(::chmod(QFile::encodeName(tree.root()).constData(), 0755) == 0, qPrintable(tree.root()));
        if (!m_root_folder)
            m_user.give(QFileInfo(path).path());
        m_user.give(path, m_group);
        QVERIFY2(::chmod(QFile::encodeName(path).constData(), m_mode) == 0, qPrintable(path));
    }

    // The group and mode the file keeps.
    gid_t group() const { return m_group; }
    uint mode() const { return m_mode; }

private:
    const TestUser& m_user;
    const TestUser& m_other;
    bool m_root_folder = false;
    gid_t m_group = gid_t(-1);
    uint m_mode = 0;
};

// While it lives the test process acts as `user`: effective user, group and
// supplementary groups become theirs, so files are reached with their rights
// and root's capabilities are set aside; root's come back when it goes. For
// the commands that must run inside the test (an editor window).
class ActingAs {
public:
    explicit ActingAs(const TestUser& user)
    {
        m_groups.resize(std::size_t(::getgroups(0, nullptr)));
        if (::getgroups(int(m_groups.size()), m_groups.data()) < 0)
            qFatal("cannot read the supplementary groups");
        const gid_t own = user.gid();
        if (::setgroups(1, &own) != 0 || ::setegid(own) != 0 || ::seteuid(user.uid()) != 0)
            qFatal("cannot act as another user");
    }
    ~ActingAs()
    {
        if (::seteuid(m_uid) != 0 || ::setegid(m_gid) != 0 || ::setgroups(m_groups.size(), m_groups.data()) != 0)
            qFatal("cannot take back the test's own user");
    }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

private:
    uid_t m_uid = ::geteuid();
    gid_t m_gid = ::getegid();
    std::vector<gid_t> m_groups;
};

namespace other_user_detail {

// The environment termrun runs in as `user`: HOME and the XDG folders in
// `home`, which is made for the user when missing.
inline QProcessEnvironment environment_in(const TestUser& user, const QString& home)
{
    if (!QDir(home).exists()) {
        QDir().mkpath(home);
        user.give(home);
        QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(name), home);
    return environment;
}

// setpriv's words that run termrun as `user`, echo off, in `folder`.
inline QStringList termrun_words_as(const TestUser& user, const QString& folder, const QStringList& lines)
{
    return QStringList{QStringLiteral("--reuid=%1").arg(user.uid()), QStringLiteral("--regid=%1").arg(user.gid()),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"), program_dir() + QStringLiteral("/termrun"),
                       QStringLiteral("-C"), folder, QStringLiteral("-n")}
        + lines;
}

} // namespace other_user_detail

// Runs termrun with echo off in `folder`, as `user` from start to end (real
// and effective IDs, through setpriv), with HOME and the XDG folders in
// `home`, which is made for the user when missing. Returns the screen.
inline QString termrun_output_as(const TestUser& user, const QString& home, const QString& folder,
                                 const QStringList& lines)
{
    QProcess process;
    process.setProcessEnvironment(other_user_detail::environment_in(user, home));
    process.start(QStringLiteral("setpriv"), other_user_detail::termrun_words_as(user, folder, lines));
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        process.kill();
        return QStringLiteral("termrun did not run: ") + process.errorString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The screen of a termrun run as termrun_output_as runs it, with the most
// memory termrun held meanwhile: its peak resident size in KiB, as the
// system counts it for the finished child (-1 when it did not run to its
// end). What it serves must not need this thread: it waits for the child.
struct MeasuredTermrun {
    QString output;
    long peak_kib = -1;
};

inline MeasuredTermrun measured_termrun_as(const TestUser& user, const QString& home, const QString& folder,
                                           const QStringList& lines)
{
    MeasuredTermrun run;
    // Everything the child needs is made before it is forked.
    std::vector<QByteArray> words{"setpriv"};
    for (const QString& word : other_user_detail::termrun_words_as(user, folder, lines))
        words.push_back(QFile::encodeName(word));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> entries;
    for (const QString& entry : other_user_detail::environment_in(user, home).toStringList())
        entries.push_back(QFile::encodeName(entry));
    std::vector<char*> envp;
    for (QByteArray& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QTemporaryFile screen;
    if (!screen.open())
        return run;

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(screen.handle(), STDOUT_FILENO);
        ::execvpe("setpriv", argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return run;
    screen.seek(0);
    run.output = QString::fromUtf8(screen.readAll());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.peak_kib = usage.ru_maxrss;
    return run;
}
