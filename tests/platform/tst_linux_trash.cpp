/*
 * Exercises moving items to the trash on Linux with real folders: the home trash below
 * XDG_DATA_HOME, and the trash folders at the top of a second file system, for which /dev/shm
 * serves. The tests that move an item build their scene, call move_to_trash, then look at files/
 * and info/ on disk; the record is read with a small parser kept here, so it is judged apart from
 * the code that wrote it. The home trash is emptied before each run. What lies in /dev/shm is
 * guarded by a lock and removed by the object that holds it, so that object must outlive the
 * checks.
 */
#include "common/name_text.h"
#include "platform/linux/trash_info.h"
#include "platform/trash.h"
#include "fs_fixture.h"
#include "other_user.h"
#include "scoped_env.h"

#include "temp_tree.h"
#include "test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// The real user id as text, as it ends the names of the trash folders at the top: for user 1000
// they are .Trash-1000 and .Trash/1000.
const QString UID = QString::number(::getuid());
const QString SHARED_TOP = QStringLiteral("/dev/shm");

// Asks lstat, which looks at the link itself; stat would follow it and describe the target. A link
// whose target is gone therefore counts as a link too.
bool is_link(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Also true for a link that points nowhere, where QFileInfo::exists follows the link and says
// false. A failed lstat for another reason, such as a folder that may not be searched, reads as
// "not there".
bool lexists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Removes a file, a link (never what it points to) or a whole folder.
void remove_entry(const QString& path)
{
    // The link test has to come first: removeRecursively on a link to a folder would empty the
    // folder behind it. A path that names nothing falls through both branches, so a caller need
    // not check first.
    if (is_link(path) || QFileInfo(path).isFile())
        QFile::remove(path);
    else if (lexists(path))
        QDir(path).removeRecursively();
}

// Gives full paths at every depth, in the order the file system hands them out, so a result of
// more than one entry has to be sorted before it is compared. A missing folder gives an empty list
// just as an empty one does.
QStringList entries_below(const QString& folder)
{
    QStringList found;
    // Hidden is needed for names with a leading dot, and System for links without a target,
    // sockets and the like, which Qt leaves out otherwise. Links to folders are listed but not
    // entered, as FollowSymlinks is not set.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// /dev/shm as the top folder of a file system other than the home's, with
// a folder of this test in it. Holds a lock on /dev/shm so that two runs of
// this test do not meet there, and on destruction removes the folder and
// the trash folders the test made at the top.
class SharedTop {
public:
    // Goes through the conditions in order and stops at the first one not met, with its reason in
    // m_reason and m_usable still false. The look for existing trash folders must come after the
    // lock: another run may have its own there until it lets go. As m_usable is set last, the
    // destructor removes nothing when a trash was found here that belongs to someone else.
    SharedTop()
        : m_work(SHARED_TOP + QStringLiteral("/dirscope-trash-%1").arg(::getpid()))
    {
        struct stat top {};
        struct stat home {};
        if (::stat(QFile::encodeName(SHARED_TOP).constData(), &top) != 0 || !S_ISDIR(top.st_mode)) {
            m_reason = QStringLiteral("there is no /dev/shm here");
            return;
        }
        // Equal device numbers mean one file system. An item in /dev/shm would then not be
        // elsewhere than the home, and the trash folders at the top would play no part.
        if (::stat(QFile::encodeName(test_home()).constData(), &home) != 0 || home.st_dev == top.st_dev) {
            m_reason = QStringLiteral("/dev/shm is on the home's file system here");
            return;
        }
        // The lock belongs to the open descriptor, so it lasts until that is closed. O_CLOEXEC
        // keeps programs started meanwhile from inheriting the descriptor and holding the lock on.
        m_lock = ::open(QFile::encodeName(SHARED_TOP).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // LOCK_EX without LOCK_NB waits for another run to finish instead of failing at once.
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
            m_reason = QStringLiteral("cannot lock /dev/shm");
            return;
        }
        // Looks with lexists, so that even a link without a target at one of these names stops the
        // test; the destructor would otherwise delete it.
        for (const QString& name : trash_names()) {
            if (lexists(top_path(name))) {
                m_reason = QStringLiteral("/dev/shm already holds a trash (%1) that is not the test's to touch").arg(name);
                return;
            }
        }
        m_usable = QDir().mkpath(m_work);
        if (!m_usable)
            m_reason = QStringLiteral("cannot make a folder in /dev/shm");
    }
    // The folders go before the descriptor is closed, since closing gives up the lock and a
    // waiting run then looks for leftovers at once. After a constructor that stopped early there
    // may still be a descriptor to close, so the two steps have conditions of their own.
    ~SharedTop()
    {
        if (m_usable) {
            for (const QString& name : trash_names())
                remove_entry(top_path(name));
            remove_entry(m_work);
        }
        if (m_lock >= 0)
            ::close(m_lock);
    }
    // A copy would remove the folders a second time and close the same descriptor number twice,
    // which by then may belong to another file.
    SharedTop(const SharedTop&) = delete;
    SharedTop& operator=(const SharedTop&) = delete;

    // Why /dev/shm cannot serve, or an empty text.
    QString reason() const { return m_reason; }
    QString work() const { return m_work; }
    // The folder's path as seen from /dev/shm, such as dirscope-trash-4321 for process 4321;
    // records in a trash at the top name their items from there.
    QString work_name() const { return QFileInfo(m_work).fileName(); }
    // "<work>" and "<uid>" in `relative` stand for the test's folder and
    // the user's number.
    QString top_path(QString relative) const
    {
        // With process 4321 and user 1000, "<work>/shared" becomes
        // /dev/shm/dirscope-trash-4321/shared and ".Trash/<uid>" becomes /dev/shm/.Trash/1000. The
        // argument is taken by value because replace() changes it in place.
        relative.replace(QStringLiteral("<work>"), work_name()).replace(QStringLiteral("<uid>"), UID);
        return SHARED_TOP + QLatin1Char('/') + relative;
    }

private:
    // One list serves both the check at the start and the removal at the end, so a name is removed
    // only after it was found free. A further trash name must be added here to get both.
    static QStringList trash_names() { return {QStringLiteral(".Trash"), QStringLiteral(".Trash-") + UID}; }

    QString m_work;
    QString m_reason;
    // Stays -1 when the constructor stops before opening /dev/shm, and then there is nothing to
    // close.
    int m_lock = -1;
    // True once every check has passed and the work folder is there; it gives the destructor leave
    // to delete.
    bool m_usable = false;
};

// Carries out one step that sets the scene: "dir PATH MODE [other]" makes a
// folder with that mode (octal), owned by `other` when asked; "link PATH
// TARGET" plants a link.
void set_scene(const SharedTop& top, const QString& step, int other)
{
    // Words are cut at single blanks, so neither a path nor a target in a step can hold one.
    const QStringList words = step.split(QLatin1Char(' '));
    const QByteArray path = QFile::encodeName(top.top_path(words.at(1)));
    if (words.first() == QLatin1String("link")) {
        // symlink takes the target first and the new name second, the reverse of the step's own
        // order. The target is made a full path, so the link works from whichever folder it is
        // planted in.
        QVERIFY(::symlink(QFile::encodeName(top.top_path(words.at(2))).constData(), path.constData()) == 0);
        return;
    }
    QVERIFY(::mkdir(path.constData(), 0700) == 0);
    // The mode mkdir is given is cut down by the umask: with 022, a wanted 0777 would end as 0755.
    // chmod sets all bits as written, the sticky bit of 01777 included; base 8 makes the text
    // "0700" the number 0700.
    QVERIFY(::chmod(path.constData(), mode_t(words.at(2).toUInt(nullptr, 8))) == 0);
    // value(3) gives an empty text when the step has no fourth word, where at(3) would be out of
    // range. The group id of -1 tells chown to leave the group alone.
    if (words.value(3) == QLatin1String("other"))
        QVERIFY(::chown(path.constData(), uid_t(other), gid_t(-1)) == 0);
}

// What read_record found in one .trashinfo file. The defaults stand for a file that could not be
// read, so a check of the header or the count fails on it.
struct Record {
    // Bytes and not text, as a Linux file name need not be valid UTF-8.
    QByteArray path; // decoded
    QString deleted;
    // Counted because a line end in a name, written as it is, could start a second Path line; a
    // sound record has exactly one.
    int path_lines = 0;
    bool header = false;
};

// Keeps to the few lines the tests compare and skips the others. With several Path lines the last
// one wins in `path`, and path_lines tells that there were more.
Record read_record(const QString& file)
{
    QFile info(file);
    if (!info.open(QIODevice::ReadOnly))
        return {};
    Record record;
    const QList<QByteArray> lines = info.readAll().split('\n');
    // split() returns at least one part, so first() holds for an empty file too, and the header is
    // then simply not found.
    record.header = lines.first() == "[Trash Info]";
    for (const QByteArray& line : lines) {
        if (line.startsWith("Path=")) {
            ++record.path_lines;
            // 5 is the length of "Path=". The value "caf%C3%A9" turns into the five bytes of "caf"
            // and c3 a9.
            record.path = QByteArray::fromPercentEncoding(line.mid(5));
        } else if (line.startsWith("DeletionDate=")) {
            record.deleted = QString::fromLatin1(line.mid(13));
        }
    }
    return record;
}

// The one item in the trash at `trash`: its name in files/, which must be
// the name of the one record in info/.
QString only_trashed_name(const QString& trash)
{
    // Hidden and system entries are asked for as well, so that a stray temporary file in either
    // folder is noticed.
    const QDir::Filters every = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const QStringList files = QDir(trash + QStringLiteral("/files")).entryList(every);
    const QStringList infos = QDir(trash + QStringLiteral("/info")).entryList(every);
    // The whole lists are compared, so a missing record, a surplus one and one under another name
    // are all caught: for files/victim.txt, info/ must hold victim.txt.trashinfo and nothing else.
    // The empty text returned otherwise equals no name a caller expects.
    if (files.size() != 1 || infos != QStringList{files.first() + QStringLiteral(".trashinfo")})
        return QString();
    return files.first();
}

// Reads the variable at each call. XDG_DATA_HOME must be set to a folder of the tests' own, as
// init() deletes what this names, and an unset variable would make that /Trash.
QString home_trash()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
}

} // namespace

class TestLinuxTrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row. only_trashed_name()
    // depends on it, since it accepts a trash with a single item.
    void init() { QDir(home_trash()).removeRecursively(); }

    void encodes_the_original_path_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << QByteArray("/home/me/a-b_c.d~") << QByteArray("/home/me/a-b_c.d~");
        // The name itself contains "%25". Its percent sign is encoded once more, to "%2525", or
        // decoding would shorten the name to "100% done.txt".
        QTest::newRow("percent") << QByteArray("100%25 done.txt") << QByteArray("100%2525%20done.txt");
        // Unencoded, this name would end its own line and add a second Path line to the record.
        // The slash stays as it is, while the equals sign is encoded.
        QTest::newRow("line end") << QByteArray("a\nPath=/etc") << QByteArray("a%0APath%3D/etc");
        QTest::newRow("non-ASCII") << QByteArray("caf\xc3\xa9") << QByteArray("caf%C3%A9");
    }

    void encodes_the_original_path()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, encoded);
        QCOMPARE(trash_info::encoded_path(path), encoded);
        // The small minute and second show that the date pads them to two digits, 13:04:05 and not
        // 13:4:5.
        const QDateTime when(QDate(2024, 2, 29), QTime(13, 4, 5));
        // Compares the record byte for byte: the header, the order of the two lines, a date
        // without a time zone and the final line end.
        QCOMPARE(trash_info::record(path, when),
                 QByteArray("[Trash Info]\nPath=") + encoded + QByteArray("\nDeletionDate=2024-02-29T13:04:05\n"));
    }

    // Rows name the folder the item should land in, or nothing when the
    // trash must refuse it and leave it where it is.
    void another_users_trash_folder_is_never_used_data()
    {
        QTest::addColumn<QStringList>("scene");
        QTest::addColumn<QString>("lands_in");
        // Open to everyone, so that permissions would not stop a move into it; what keeps the item
        // out must be that the way there leads through a link.
        const QString attacker = QStringLiteral("dir <work>/attacker 0777");
        const QString own = QStringLiteral(".Trash-<uid>");
        // .Trash-UID is the last place to try, so when it is unfit the item stays where it is. The
        // next two rows end the same way, for a wrong owner and for a mode wider than 0700.
        QTest::newRow("planted .Trash-UID link") << QStringList{attacker, "link .Trash-<uid> <work>/attacker"} << QString();
        QTest::newRow(".Trash-UID of another user") << QStringList{"dir .Trash-<uid> 0700 other"} << QString();
        QTest::newRow(".Trash-UID open to all") << QStringList{"dir .Trash-<uid> 0777"} << QString();
        // Here .Trash itself is in order and the entry in it is not. The choice then moves on to
        // .Trash-UID, which is made, so the item is still taken.
        QTest::newRow("sticky .Trash with a planted UID link")
            << QStringList{attacker, "dir .Trash 01777", "link .Trash/<uid> <work>/attacker"} << own;
        QTest::newRow("sticky .Trash with a UID folder of another user")
            << QStringList{"dir .Trash 01777", "dir .Trash/<uid> 0700 other"} << own;
        // The folder behind the link would pass every check, with its sticky bit and a private
        // folder for the user in it. That .Trash is a link is the one thing against it.
        QTest::newRow(".Trash as a link to a sticky folder")
            << QStringList{"dir <work>/shared 01777", "dir <work>/shared/<uid> 0700", "link .Trash <work>/shared"} << own;
        QTest::newRow("non-sticky .Trash ignored") << QStringList{"dir .Trash 0777", "dir .Trash/<uid> 0700"} << own;
        // An empty scene: nothing is at the top, and the folder has to be made with mode 0700,
        // which the test checks afterwards.
        QTest::newRow("missing .Trash-UID made private") << QStringList{} << own;
        QTest::newRow("own folder in sticky .Trash used")
            << QStringList{"dir .Trash 01777", "dir .Trash/<uid> 0700"} << QStringLiteral(".Trash/<uid>");
        QTest::newRow("own folder in sticky .Trash made") << QStringList{"dir .Trash 01777"} << QStringLiteral(".Trash/<uid>");
    }

    void another_users_trash_folder_is_never_used()
    {
        QFETCH(QStringList, scene);
        QFETCH(QString, lands_in);
        // Must stay alive to the end of the function, as its destructor takes away the trash
        // folders examined below.
        SharedTop top;
        if (!top.reason().isEmpty())
            QSKIP(qPrintable(top.reason()));
        std::unique_ptr<TestUser> other;
        // The steps are joined to look for the word "other" in any of them. Only rows that have it
        // ask for a second user, so the others can run where none is to be had.
        if (scene.join(QLatin1Char('|')).contains(QLatin1String("other"))) {
            other = std::make_unique<TestUser>();
            REQUIRE_TEST_USER(*other);
        }
        for (const QString& step : scene) {
            // The -1 is never used as an owner: a step ending in "other" means that the user was
            // made above.
            set_scene(top, step, other ? int(other->uid()) : -1);
            // A failed QVERIFY in set_scene returns from that function alone. Without this check
            // the test would go on in a half-made scene.
            if (QTest::currentTestFailed())
                return;
        }
        const QString victim = top.work() + QStringLiteral("/victim.txt");
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("secret");
        file.close();

        const bool taken = Trash::native().move_to_trash(victim);

        QCOMPARE(taken, !lands_in.isEmpty());
        // The item is at its old place exactly when it was refused, so neither a loss nor a copy
        // left behind goes unnoticed.
        QCOMPARE(QFileInfo::exists(victim), lands_in.isEmpty());
        // Rows without that folder skip this. Where it is there, even an empty files/ or info/
        // made in it through the link would be listed.
        if (QFileInfo::exists(top.work() + QStringLiteral("/attacker")))
            QCOMPARE(entries_below(top.work() + QStringLiteral("/attacker")), QStringList());
        if (lands_in.isEmpty())
            return;
        const QString trash = top.top_path(lands_in);
        struct stat st {};
        // lstat and not stat, so that a link to a proper folder does not pass for the folder
        // itself.
        QVERIFY(::lstat(QFile::encodeName(trash).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        // The mask drops the file type from st_mode and keeps the permission, sticky and set-id
        // bits, so an extra special bit is noticed as well.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(only_trashed_name(trash), QStringLiteral("victim.txt"));
        QFile trashed(trash + QStringLiteral("/files/victim.txt"));
        QVERIFY(trashed.open(QIODevice::ReadOnly));
        QCOMPARE(trashed.readAll(), QByteArray("secret"));
        // The path is relative to /dev/shm, as in dirscope-trash-4321/victim.txt.
        QCOMPARE(read_record(trash + QStringLiteral("/info/victim.txt.trashinfo")).path,
                 QFile::encodeName(top.work_name() + QStringLiteral("/victim.txt")));
    }

    // The record names the item exactly, however odd its name: absolute in
    // the home trash, relative to the top folder elsewhere.
    void the_record_gives_back_the_exact_path_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("elsewhere");
        // Each name has something a careless writer would spoil: a percent sign followed by
        // digits, a line end, a blank, and letters outside ASCII.
        const QStringList names{QStringLiteral("100%25 done.txt"), QStringLiteral("two\nlines.txt"),
                                QStringLiteral("a blank"), QString::fromUtf8("naïve €.txt")};
        for (const QString& name : names) {
            // Used for the row's title only, where a real line end would break up the test's
            // output.
            const QByteArray shown = QString(name).replace(QLatin1Char('\n'), QStringLiteral("\\n")).toUtf8();
            QTest::addRow("home: %s", shown.constData()) << name << false;
            QTest::addRow("/dev/shm: %s", shown.constData()) << name << true;
        }
    }

    void the_record_gives_back_the_exact_path()
    {
        QFETCH(QString, name);
        QFETCH(bool, elsewhere);
        TempTree tree;
        // Made only for the rows that need it, so the home rows run even where /dev/shm cannot
        // serve.
        std::unique_ptr<SharedTop> top;
        QString folder = tree.root();
        if (elsewhere) {
            top = std::make_unique<SharedTop>();
            if (!top->reason().isEmpty())
                QSKIP(qPrintable(top->reason()));
            folder = top->work();
        }
        const QString item = folder + QLatin1Char('/') + name;
        QFile file(item);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.close();

        // The record has whole seconds. An item trashed at 12:00:00.9 is dated 12:00:00, which
        // lies before the start of the call; one second of slack allows for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(Trash::native().move_to_trash(item));
        QVERIFY(!QFileInfo::exists(item));

        // SharedTop made sure that there was no .Trash at the top, and this test makes none, so
        // .Trash-UID is where the item goes.
        const QString trash = elsewhere ? top->top_path(QStringLiteral(".Trash-<uid>")) : home_trash();
        const QString stored = only_trashed_name(trash);
        QCOMPARE(stored, name);
        const Record record = read_record(trash + QStringLiteral("/info/") + stored + QStringLiteral(".trashinfo"));
        QVERIFY(record.header);
        QCOMPARE(record.path_lines, 1);
        QCOMPARE(record.path, QFile::encodeName(elsewhere ? top->work_name() + QLatin1Char('/') + name : item));
        const QDateTime deleted = QDateTime::fromString(record.deleted, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        QVERIFY2(deleted.isValid(), qPrintable(record.deleted));
        QVERIFY(deleted >= before && deleted <= QDateTime::currentDateTime().addSecs(1));
    }

    void home_items_go_to_the_home_trash_under_names_of_their_own()
    {
        TempTree tree({{"one/notes.txt", "first"}, {"two/notes.txt", "second"}, {"three/notes", "third"}});
        // The order matters: notes.txt is free for the first item, and the second one has to give
        // way.
        for (const char* item : {"one/notes.txt", "two/notes.txt", "three/notes"})
            QVERIFY(Trash::native().move_to_trash(tree.path(QString::fromLatin1(item))));
        const QString files = home_trash() + QStringLiteral("/files/");
        // The number goes before the extension, giving notes.2.txt. The item "notes" keeps its
        // name, as it differs from "notes.txt".
        QCOMPARE(QDir(files).entryList(QDir::Files), (QStringList{"notes", "notes.2.txt", "notes.txt"}));
        // The renamed item's record still holds its original path, without the number, so that it
        // can go back there.
        QCOMPARE(read_record(home_trash() + QStringLiteral("/info/notes.2.txt.trashinfo")).path,
                 QFile::encodeName(tree.path("two/notes.txt")));
        QFile second(files + QStringLiteral("notes.2.txt"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("second"));
        QCOMPARE(tree.listing(), (QStringList{"one/", "three/", "two/"}));
    }

    void an_item_the_trash_cannot_take_stays_without_a_record()
    {
        // The folder that holds the home trash cannot move into it.
        const QString holder = qEnvironmentVariable("XDG_DATA_HOME");
        // The folder is made beforehand because entries_below() says the same of a missing folder
        // as of an empty one.
        QVERIFY(QDir().mkpath(home_trash() + QStringLiteral("/info")));
        QVERIFY(!Trash::native().move_to_trash(holder));
        QVERIFY(QFileInfo(home_trash()).isDir());
        // No record may be left for an item that was not moved; it would describe something that
        // is not in files/.
        QCOMPARE(entries_below(home_trash() + QStringLiteral("/info")), QStringList());
        QVERIFY(!Trash::native().move_to_trash(test_home() + QStringLiteral("/no such item")));
    }

    // A data folder whose name is not UTF-8 holds the home trash, made when
    // missing; its twin with U+FFFD in the name is never touched.
    void the_home_trash_is_in_a_data_folder_whose_name_is_not_utf8()
    {
        // The twin is what the name "d" plus the byte e9 becomes when Qt decodes it. It is there
        // to be used by mistake, and its listing is compared at the end.
        TempTree tree({{"item.txt", "item"}, {"d\uFFFD/Trash/files/", {}}});
        const QByteArray data = QFile::encodeName(tree.root()) + "/d\xe9";
        // Holds for the rest of this function, so the trash is looked for under the name with the
        // raw byte.
        const ScopedEnv data_home("XDG_DATA_HOME", data);
        QVERIFY(Trash::native().move_to_trash(tree.path("item.txt")));
        QCOMPARE(fs_fixture::read_file_named(data + "/Trash/files/item.txt"), QByteArray("item"));
        // The line ends on both sides make sure that the match is a whole line and not part of a
        // longer path.
        QVERIFY(fs_fixture::read_file_named(data + "/Trash/info/item.txt.trashinfo")
                    .contains("\nPath=" + trash_info::encoded_path(QFile::encodeName(tree.path("item.txt"))) + '\n'));
        QCOMPARE(entries_below(tree.path("d\uFFFD/Trash")), QStringList{tree.path("d\uFFFD/Trash/files")});
    }

    // Qt's conversion makes another file's name of a name that is not
    // UTF-8: such a name is refused, and neither file moves.
    void a_name_that_is_not_utf8_is_refused()
    {
        TempTree tree;
        const QByteArray root = QFile::encodeName(tree.root());
        // The bytes ef bf bd are U+FFFD in UTF-8. The second name is thus the one a lossy
        // conversion makes of the first, and a move by it would take the wrong file.
        const QList<QByteArray> names = {root + "/caf\xe9.txt", root + "/caf\xef\xbf\xbd.txt"};
        for (const QByteArray& name : names) {
            // open() takes the bytes as they are, which a QFile made from text cannot do for the
            // first name. O_EXCL makes sure that each name creates a file of its own.
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QVERIFY(!Trash::native().move_to_trash(fsops::decode(names.first())));
        for (const QByteArray& name : names) {
            struct stat st {};
            QCOMPARE(::lstat(name.constData(), &st), 0);
            ::unlink(name.constData());
        }
        QCOMPARE(entries_below(home_trash() + QStringLiteral("/files")), QStringList());
    }
};

DIRSCOPE_TEST_MAIN(TestLinuxTrash)
#include "tst_linux_trash.moc"
