#include "common/atomic_write.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat status_of(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return status;
}

} // namespace

class TestAtomicWrite : public QObject {
    Q_OBJECT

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
        QCOMPARE(write_file_atomically(path, "new"), std::nullopt);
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
        QCOMPARE(write_file_atomically(path, "new"), std::nullopt);
        QCOMPARE(tree.read_file("f.txt"), QByteArray("new"));
        const struct stat status = status_of(path);
        QCOMPARE(status.st_uid, uid_t(4321));
        QCOMPARE(status.st_gid, gid_t(4322));
        QCOMPARE(status.st_mode & 07777, mode_t(04750));
    }

    void special_file_is_left_in_place()
    {
        TempTree tree;
        const QString path = tree.path("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        QCOMPARE(write_file_atomically(path, "new"), std::optional<QString>("Not a regular file"));
        QVERIFY(S_ISFIFO(status_of(path).st_mode));
        QCOMPARE(tree.listing(), QStringList{"pipe"});
    }
};

DIRSCOPE_TEST_MAIN(TestAtomicWrite)
#include "tst_atomic_write.moc"
