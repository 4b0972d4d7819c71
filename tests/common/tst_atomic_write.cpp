#include "common/atomic_write.h"
#include "failing_file_system.h"
#include "file_attributes.h"
#include "file_size_limit.h"
#include "fs_fixture.h"
#include "listing_while_writing.h"
#include "other_user.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using fs_fixture::link_status_of;
using fs_fixture::status_of;

namespace {

// Rewrites `path` as the commands do: the file is read, then saved.
std::optional<QString> read_then_rewrite(const QString& path, const QByteArray& bytes)
{
    const platform::UniqueFd read_fd(::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC));
    FileRewrite rewrite(path, read_fd.get());
    if (const auto fault = rewrite.prepare())
        return fault;
    return rewrite.write(bytes);
}

// Moves the file `name` of `tree` (when there is one) to "moved.txt" and
// puts `swap` in its place: a link to "private.txt", another file, or
// nothing.
void swap_name(TempTree& tree, const QString& name, const QString& swap)
{
    if (tree.exists(name))
        QCOMPARE(::rename(QFile::encodeName(tree.path(name)).constData(),
                          QFile::encodeName(tree.path("moved.txt")).constData()),
                 0);
    if (swap == QLatin1String("link"))
        QVERIFY(QFile::link(tree.path("private.txt"), tree.path(name)));
    else if (swap == QLatin1String("file"))
        tree.write_file(name, "intruder");
}

// Refuses the rename that would put a replacement over "f.txt", so the
// file is written in place, and makes the second write into the file
// itself fail, after the first has written over part of it.
class FailingInPlace : public FailingFileSystem {
public:
    FailingInPlace()
        : FailingFileSystem(QStringLiteral("rename"), QStringLiteral("f.txt"), EPERM)
    {
    }

    int write_data(int fd, const void* data, size_t size) override
    {
        if (fs_fixture::path_of_descriptor(fd).endsWith(QLatin1String("/f.txt")) && ++m_writes == 2) {
            errno = EIO;
            return -1;
        }
        return FailingFileSystem::write_data(fd, data, size);
    }

private:
    int m_writes = 0;
};

} // namespace

class TestAtomicWrite : public QObject {
    Q_OBJECT

    TestUsers m_users;

private Q_SLOTS:
    void replaced_file_keeps_its_mode_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::newRow("private") << 0600u;
        QTest::newRow("read-only") << 0444u;
        QTest::newRow("executable with set-group-ID") << 02755u;
        QTest::newRow("others may write, owner may not") << 0466u;
    }
    void replaced_file_keeps_its_mode()
    {
        QFETCH(uint, mode);
        // Without root a file its owner may not write is refused.
        if (!(mode & 0200) && ::geteuid() != 0)
            QSKIP("needs root to write a file its owner may not write");
        TempTree tree{{{"f.txt", "old"}}};
        const QString path = tree.path("f.txt");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
        QCOMPARE(read_then_rewrite(path, "new"), std::nullopt);
        QCOMPARE(tree.read_file("f.txt"), QByteArray("new"));
        QCOMPARE(status_of(path).st_mode & 07777, mode);
    }

    void replaced_file_keeps_its_owner()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        TempTree tree{{{"f.txt", "old"}}};
        const QString path = tree.path("f.txt");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 4321, 4322), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 04750), 0);
        QCOMPARE(read_then_rewrite(path, "new"), std::nullopt);
        QCOMPARE(tree.read_file("f.txt"), QByteArray("new"));
        const struct stat status = status_of(path);
        QCOMPARE(status.st_uid, uid_t(4321));
        QCOMPARE(status.st_gid, gid_t(4322));
        QCOMPARE(status.st_mode & 07777, mode_t(04750));
    }

    // The save writes the file read or nothing: whatever stands at the name
    // by then, a link above all, is never written, whether it came before
    // the save began or while it ran.
    void save_writes_only_the_file_read_data()
    {
        QTest::addColumn<bool>("was_there");
        QTest::addColumn<QString>("swap");
        QTest::addColumn<bool>("while_saving");
        QTest::newRow("file swapped for a link to a private file") << true << "link" << false;
        QTest::newRow("file swapped for another file") << true << "file" << false;
        QTest::newRow("file removed") << true << "" << false;
        QTest::newRow("file swapped for a link while saving") << true << "link" << true;
        QTest::newRow("link planted where a new file goes") << false << "link" << false;
        QTest::newRow("file made where a new file goes, while saving") << false << "file" << true;
    }
    void save_writes_only_the_file_read()
    {
        QFETCH(bool, was_there);
        QFETCH(QString, swap);
        QFETCH(bool, while_saving);
        TempTree tree{{{"private.txt", "secret"}}};
        QCOMPARE(::chmod(QFile::encodeName(tree.path("private.txt")).constData(), 0600), 0);
        if (was_there)
            tree.write_file("f.txt", "old");
        const platform::UniqueFd read_fd(
            was_there ? ::open(QFile::encodeName(tree.path("f.txt")).constData(), O_RDONLY | O_CLOEXEC) : -1);

        FileRewrite rewrite(tree.path("f.txt"), read_fd.get());
        if (!while_saving)
            swap_name(tree, "f.txt", swap);
        std::optional<QString> fault = rewrite.prepare();
        if (!fault) {
            QVERIFY(while_saving);
            swap_name(tree, "f.txt", swap);
            fault = rewrite.write("new");
        }

        QCOMPARE(fault, std::optional<QString>(FILE_CHANGED_WHILE_EDITING));
        QCOMPARE(tree.read_file("private.txt"), QByteArray("secret"));
        QCOMPARE(status_of(tree.path("private.txt")).st_mode & 07777, mode_t(0600));
        QStringList expected{"private.txt"};
        if (was_there) {
            QCOMPARE(tree.read_file("moved.txt"), QByteArray("old"));
            expected.append("moved.txt");
        }
        if (!swap.isEmpty())
            expected.append("f.txt");
        expected.sort();
        QCOMPARE(tree.listing(), expected);
    }

    // Saved in place (no replacement can stand in the folder), the file
    // is written through a descriptor checked to be the file read, so a
    // link put at the name meanwhile leads nowhere.
    void in_place_save_writes_the_file_read()
    {
        const TestUser& user = m_users[0];
        REQUIRE_TEST_USER(user);
        TempTree tree{{{"f.txt", "old"}, {"private.txt", "secret"}}};
        // The user may write the file and the one the link will name, but
        // add nothing to the folder.
        QCOMPARE(::chmod(QFile::encodeName(tree.root()).constData(), 0755), 0);
        user.give(tree.path("f.txt"));
        user.give(tree.path("private.txt"));
        QCOMPARE(::chmod(QFile::encodeName(tree.path("private.txt")).constData(), 0600), 0);

        std::optional<FileRewrite> rewrite;
        std::optional<QString> fault;
        {
            const ActingAs acting(user);
            const platform::UniqueFd read_fd(
                ::open(QFile::encodeName(tree.path("f.txt")).constData(), O_RDONLY | O_CLOEXEC));
            rewrite.emplace(tree.path("f.txt"), read_fd.get());
            fault = rewrite->prepare();
        }
        QCOMPARE(fault, std::nullopt);
        swap_name(tree, "f.txt", "link");
        {
            const ActingAs acting(user);
            fault = rewrite->write("new");
        }
        QCOMPARE(fault, std::nullopt);
        QCOMPARE(tree.read_file("moved.txt"), QByteArray("new"));
        QCOMPARE(tree.read_file("private.txt"), QByteArray("secret"));
        QVERIFY(S_ISLNK(link_status_of(tree.path("f.txt")).st_mode));
    }

    // A write cut short leaves the old text whole, whether it went into a
    // replacement file or, where none can be made, into the file itself.
    void failed_write_leaves_the_old_text_data()
    {
        QTest::addColumn<bool>("root_folder");
        QTest::newRow("replacement file") << false;
        QTest::newRow("in place, in a folder the user may not write") << true;
    }
    void failed_write_leaves_the_old_text()
    {
        QFETCH(bool, root_folder);
        const TestUser& user = m_users[0];
        REQUIRE_TEST_USER(user);
        const QByteArray before = QByteArray(200, 'a') + '\n';
        TempTree tree{{{"work/f.txt", before}}};
        QCOMPARE(::chmod(QFile::encodeName(tree.root()).constData(), 0755), 0);
        if (!root_folder)
            user.give(tree.path("work"));
        user.give(tree.path("work/f.txt"));
        std::optional<QString> fault;
        {
            const ActingAs acting(user);
            const FileSizeLimit limit(300);
            fault = read_then_rewrite(tree.path("work/f.txt"), QByteArray(400, 'b'));
        }
        QVERIFY(fault);
        QCOMPARE(*fault, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(tree.read_file("work/f.txt"), before);
        QCOMPARE(tree.listing(), (QStringList{"work/", "work/f.txt"}));
        QCOMPARE(status_of(tree.path("work/f.txt")).st_uid, user.uid());
    }

    // New contents written a piece at a time make the file, also where the
    // folder refuses to let the replacement take the file's name and the
    // file is written in place.
    void pieces_make_the_file_data()
    {
        QTest::addColumn<bool>("rename_refused");
        QTest::newRow("replacement file") << false;
        QTest::newRow("rename refused: written in place") << true;
    }
    void pieces_make_the_file()
    {
        QFETCH(bool, rename_refused);
        TempTree tree{{{"f.txt", "old text, longer than the new"}}};
        const QString path = tree.path("f.txt");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        const ino_t before = status_of(path).st_ino;
        FailingFileSystem refusing("rename", "f.txt", EPERM);
        std::optional<platform::ScopedOverride<fsops::FileSystem>> refused;
        if (rename_refused)
            refused.emplace(refusing);

        const platform::UniqueFd read_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        FileRewrite rewrite(path, read_fd.get());
        QCOMPARE(rewrite.prepare(), std::nullopt);
        const QByteArray big(3 << 20, 'x');
        for (const QByteArrayView piece : {QByteArrayView("one\n"), QByteArrayView(big), QByteArrayView("two\r\n"),
                                           QByteArrayView(), QByteArrayView("three")})
            QCOMPARE(rewrite.append(piece), std::nullopt);
        QCOMPARE(rewrite.finish(), std::nullopt);

        QCOMPARE(tree.read_file("f.txt"), "one\n" + big + "two\r\nthree");
        QCOMPARE(status_of(path).st_mode & 07777, mode_t(0640));
        QCOMPARE(status_of(path).st_ino == before, rename_refused);
        QCOMPARE(refusing.failures(), rename_refused ? 1 : 0);
        QCOMPARE(tree.listing(), QStringList{"f.txt"});
    }

    // A save keeps what the file carries: its mode (a set-group-ID bit
    // included, the owner being kept), its ACL and its attributes, and
    // takes none the replacement got from its folder. Where the
    // replacement refuses one, or its rename is refused, the file is
    // written in place, and keeps them all the same.
    void save_keeps_what_the_file_carries_data()
    {
        QTest::addColumn<QString>("carried");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("unnamed");
        QTest::addColumn<bool>("in_place");
        QTest::newRow("replacement") << "acl" << "" << 0 << true << false;
        QTest::newRow("replacement under a temporary name") << "acl" << "" << 0 << false << false;
        QTest::newRow("rename refused: a file mounted on its own") << "acl" << "rename" << EBUSY << true << true;
        QTest::newRow("rename refused across file systems") << "acl" << "rename" << EXDEV << true << true;
        QTest::newRow("attribute not kept by the replacement")
            << "acl" << "set_attribute" << EOPNOTSUPP << true << true;
        QTest::newRow("attribute refused to the replacement") << "acl" << "set_attribute" << EPERM << true << true;
        QTest::newRow("the folder's default ACL, which the file lacks") << "default" << "" << 0 << true << false;
        QTest::newRow("the folder's default ACL cannot be taken away")
            << "default" << "remove_attribute" << EPERM << true << true;
    }
    void save_keeps_what_the_file_carries()
    {
        QFETCH(QString, carried);
        QFETCH(QString, failing);
        QFETCH(int, error);
        QFETCH(bool, unnamed);
        QFETCH(bool, in_place);
        TempTree tree{{{"work/f.txt", "old text"}}};
        const QString path = tree.path("work/f.txt");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 02640), 0);
        const QByteArray name = QFile::encodeName(path);
        const QByteArray folder = QFile::encodeName(tree.path("work"));
        bool given = false;
        if (carried == QLatin1String("acl")) {
            given = file_attributes::give_acl_and_attribute(name);
        } else if (file_attributes::give_acl_and_attribute(folder)) {
            // The folder's ACL becomes its default, which a file made there
            // takes.
            const QByteArray acl = file_attributes::all_of(folder)->value("system.posix_acl_access");
            given = ::setxattr(folder.constData(), "system.posix_acl_default", acl.constData(), size_t(acl.size()), 0) == 0
                && ::setxattr(name.constData(), "user.k", "v", 1, 0) == 0;
        }
        if (!given)
            QSKIP("the test's file system keeps no ACL or attributes");
        const unsigned mode = fs_fixture::mode_of(path);
        const auto attributes = file_attributes::all_of(name);
        QVERIFY(attributes && attributes->value("user.k") == "v");
        QCOMPARE(attributes->contains("system.posix_acl_access"), carried == QLatin1String("acl"));
        // The ACL's mask shows in the group's bits.
        QCOMPARE(mode, carried == QLatin1String("acl") ? 02660u : 02640u);
        const ino_t inode = status_of(path).st_ino;

        // Every call passes but the one the row fails.
        const QString failed = failing.isEmpty() ? QStringLiteral("none") : failing;
        FailingFileSystem failing_file_system(failed, tree.path("work"), error);
        NoUnnamedFilesFailing failing_without_unnamed_files(failed, tree.path("work"), error);
        FailingFileSystem& file_system = unnamed ? failing_file_system : failing_without_unnamed_files;
        {
            const platform::ScopedOverride<fsops::FileSystem> seam(file_system);
            QCOMPARE(read_then_rewrite(path, "new"), std::nullopt);
        }
        QCOMPARE(tree.read_file("work/f.txt"), QByteArray("new"));
        QCOMPARE(fs_fixture::mode_of(path), mode);
        QVERIFY(file_attributes::all_of(name) == attributes);
        QCOMPARE(status_of(path).st_ino == inode, in_place);
        QCOMPARE(file_system.failures(), failing.isEmpty() ? 0 : 1);
        QCOMPARE(tree.listing(), (QStringList{"work/", "work/f.txt"}));
    }

    // While a save is written, the folder holds nothing but what was
    // there: the replacement has no name until it takes the file's, so a
    // process killed meanwhile leaves nothing behind. Where the file system
    // cannot make a file without a name, it has a temporary one meanwhile.
    void nothing_beside_the_file_while_saving_data()
    {
        QTest::addColumn<bool>("was_there");
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("file replaced") << true << true;
        QTest::newRow("file made") << false << true;
        QTest::newRow("file replaced, without unnamed files") << true << false;
        QTest::newRow("file made, without unnamed files") << false << false;
    }
    void nothing_beside_the_file_while_saving()
    {
        QFETCH(bool, was_there);
        QFETCH(bool, unnamed);
        TempTree tree;
        if (was_there)
            tree.write_file("f.txt", "old");
        const QString path = tree.path("f.txt");
        const platform::UniqueFd read_fd(was_there ? ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)
                                                   : -1);
        FileRewrite rewrite(path, read_fd.get());
        std::optional<QStringList> halfway;
        {
            const ListingWhileWriting listing(tree.root(), unnamed ? ListingWhileWriting::UnnamedFiles::Made
                                                                   : ListingWhileWriting::UnnamedFiles::NotMade);
            QCOMPARE(rewrite.prepare(), std::nullopt);
            QCOMPARE(rewrite.append("first half, "), std::nullopt);
            halfway = listing.names();
            QCOMPARE(rewrite.append("second half"), std::nullopt);
            QCOMPARE(rewrite.finish(), std::nullopt);
        }
        QVERIFY(halfway);
        const QStringList before = was_there ? QStringList{"f.txt"} : QStringList{};
        if (unnamed) {
            QCOMPARE(*halfway, before);
        } else {
            QCOMPARE(halfway->size(), before.size() + 1);
            QVERIFY2(halfway->first().startsWith(QLatin1String(".f.txt.part-")), qPrintable(halfway->join(' ')));
        }
        QCOMPARE(tree.read_file("f.txt"), QByteArray("first half, second half"));
        QCOMPARE(tree.listing(), QStringList{"f.txt"});
    }

    // A piece that cannot be written ends the save: the old text stays
    // whole, no replacement is left behind, and finishing is refused.
    void failed_piece_leaves_the_old_text()
    {
        const QByteArray before = QByteArray(200, 'a') + '\n';
        TempTree tree{{{"f.txt", before}}};
        const QString path = tree.path("f.txt");
        const platform::UniqueFd read_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        FileRewrite rewrite(path, read_fd.get());
        QCOMPARE(rewrite.prepare(), std::nullopt);
        const FileSizeLimit limit(300);
        QCOMPARE(rewrite.append(QByteArray(200, 'b')), std::nullopt);
        QCOMPARE(rewrite.append(QByteArray(200, 'b')), std::optional<QString>(QString::fromLocal8Bit(std::strerror(EFBIG))));
        QVERIFY(rewrite.finish());
        QCOMPARE(tree.read_file("f.txt"), before);
        QCOMPARE(tree.listing(), QStringList{"f.txt"});
    }

    // Written in place, contents whose writing fails part-way give way to
    // the old ones again, longer or shorter than the new: the bytes the new
    // ones covered come back from where they were held, and those past them
    // were never touched.
    void failed_write_in_place_puts_the_old_contents_back_data()
    {
        QTest::addColumn<qint64>("old_size");
        QTest::addColumn<qint64>("new_size");
        QTest::newRow("new contents longer") << qint64(2 << 20) << qint64(3 << 20);
        QTest::newRow("new contents shorter") << qint64(3 << 20) << qint64(3 << 19);
    }
    void failed_write_in_place_puts_the_old_contents_back()
    {
        QFETCH(qint64, old_size);
        QFETCH(qint64, new_size);
        QByteArray before(old_size, Qt::Uninitialized);
        for (qint64 i = 0; i < old_size; ++i)
            before[i] = char('a' + i % 26);
        TempTree tree{{{"f.txt", before}}};
        const QString path = tree.path("f.txt");
        const ino_t inode = status_of(path).st_ino;
        FailingInPlace failing;
        {
            const platform::ScopedOverride<fsops::FileSystem> seam(failing);
            QCOMPARE(read_then_rewrite(path, QByteArray(new_size, 'n')),
                     std::optional<QString>(QString::fromLocal8Bit(std::strerror(EIO))));
        }
        QCOMPARE(failing.failures(), 1);
        QCOMPARE(status_of(path).st_ino, inode);
        QVERIFY(tree.read_file("f.txt") == before);
        QCOMPARE(tree.listing(), QStringList{"f.txt"});
    }

    // A name derived from the user's file is replaced as a name: a link
    // there is never written through.
    void derived_file_replaces_the_name_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::newRow("nothing") << "";
        QTest::newRow("a file") << "file";
        QTest::newRow("a link to another file") << "link";
        QTest::newRow("a dangling link") << "dangling";
    }
    void derived_file_replaces_the_name()
    {
        QFETCH(QString, standing);
        TempTree tree{{{"f.txt", "old"}, {"other.txt", "other"}}};
        const QString name = tree.path("f.txt.bak");
        if (standing == QLatin1String("file"))
            tree.write_file("f.txt.bak", "earlier backup");
        else if (standing == QLatin1String("link"))
            QVERIFY(QFile::link(tree.path("other.txt"), name));
        else if (standing == QLatin1String("dangling"))
            QVERIFY(QFile::link(tree.path("missing.txt"), name));
        const QByteArray source = QFile::encodeName(tree.path("f.txt"));
        QCOMPARE(::chmod(source.constData(), 0640), 0);
        const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
        QCOMPARE(::utimensat(AT_FDCWD, source.constData(), times, 0), 0);

        const platform::UniqueFd original(::open(source.constData(), O_RDONLY | O_CLOEXEC));
        QCOMPARE(write_derived_file(name, "old", original.get()), std::nullopt);
        const struct stat made = link_status_of(name);
        QVERIFY(S_ISREG(made.st_mode));
        QCOMPARE(made.st_mode & 07777, mode_t(0640));
        QCOMPARE(made.st_mtim.tv_sec, times[1].tv_sec);
        QCOMPARE(made.st_mtim.tv_nsec, times[1].tv_nsec);
        QCOMPARE(tree.read_file("f.txt.bak"), QByteArray("old"));
        QCOMPARE(tree.read_file("other.txt"), QByteArray("other"));
        QCOMPARE(status_of(tree.path("other.txt")).st_mode & 07777, mode_t(0644));
        QCOMPARE(tree.listing(), (QStringList{"f.txt", "f.txt.bak", "other.txt"}));
    }

    // A backup that cannot take its original's ACL or attributes is not
    // made: it would grant more than the original does.
    void derived_file_refusing_an_attribute_is_not_made()
    {
        TempTree tree{{{"f.txt", "old"}}};
        if (!file_attributes::give_acl_and_attribute(QFile::encodeName(tree.path("f.txt"))))
            QSKIP("the test's file system keeps no ACL or attributes");
        const platform::UniqueFd original(::open(QFile::encodeName(tree.path("f.txt")).constData(), O_RDONLY | O_CLOEXEC));
        const ScopedFailure refused("set_attribute", tree.root(), EOPNOTSUPP);
        QCOMPARE(write_derived_file(tree.path("f.txt.bak"), "old", original.get()),
                 std::optional<QString>("cannot keep the file's attributes: " + QString::fromLocal8Bit(std::strerror(EOPNOTSUPP))));
        QCOMPARE(refused.failures(), 1);
        QCOMPARE(tree.listing(), QStringList{"f.txt"});
    }

    void derived_file_leaves_a_folder_of_that_name()
    {
        TempTree tree{{{"f.txt", "old"}, {"f.txt.bak/", ""}}};
        const platform::UniqueFd original(::open(QFile::encodeName(tree.path("f.txt")).constData(), O_PATH | O_CLOEXEC));
        QCOMPARE(write_derived_file(tree.path("f.txt.bak"), "old", original.get()),
                 std::optional<QString>(QString::fromLocal8Bit(std::strerror(EISDIR))));
        QCOMPARE(tree.listing(), (QStringList{"f.txt", "f.txt.bak/"}));
    }

    void special_file_is_left_in_place()
    {
        TempTree tree;
        const QString path = tree.path("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        QCOMPARE(read_then_rewrite(path, "new"), std::optional<QString>("Not a regular file"));
        QVERIFY(S_ISFIFO(status_of(path).st_mode));
        QCOMPARE(tree.listing(), QStringList{"pipe"});
    }
};

DIRSCOPE_TEST_MAIN(TestAtomicWrite)
#include "tst_atomic_write.moc"
