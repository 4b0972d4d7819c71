#include "common/name_text.h"
#include "common/open_folder.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

class TestNameText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_name_turned_into_text_and_back_keeps_its_bytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        const QString bad(QChar::ReplacementCharacter);
        QTest::newRow("ASCII") << QByteArray("a.txt") << QStringLiteral("a.txt");
        QTest::newRow("UTF-8") << QStringLiteral("café 日本 😀").toUtf8() << QStringLiteral("café 日本 😀");
        QTest::newRow("Latin-1 é") << QByteArray("caf\xe9.txt") << "caf" + bad + ".txt";
        QTest::newRow("Latin-1 è") << QByteArray("caf\xe8.txt") << "caf" + bad + ".txt";
        QTest::newRow("the replacement character itself") << QByteArray("caf\xef\xbf\xbd.txt") << "caf" + bad + ".txt";
        QTest::newRow("a cut sequence") << QByteArray("\xe6\x97") << bad + bad;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << bad + bad;
        QTest::newRow("an encoded surrogate") << QByteArray("\xed\xb3\xa9") << bad + bad + bad;
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << bad + bad + bad + bad;
        QTest::newRow("kept bytes that read as UTF-8 together") << QByteArray("\xc3\xc3\xa9\xa9") << bad + "é" + bad;
        QTest::newRow("after a character outside the BMP") << QByteArray("\xf0\x9f\x98\x80\xe9") << "😀" + bad;
        QTest::newRow("NUL") << QByteArray("a\0\xff", 3) << QString::fromUtf8("a\0", 2) + bad;
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void a_name_turned_into_text_and_back_keeps_its_bytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QString text = fsops::decode(name);
        QCOMPARE(fsops::encode(text), name);
        QCOMPARE(fsops::shown(text), shown);
        // Valid UTF-8 is simply its text.
        if (!shown.contains(QChar::ReplacementCharacter))
            QCOMPARE(text, QString::fromUtf8(name));
    }

    void names_that_differ_in_one_byte_keep_apart_on_disk()
    {
        TempTree tree;
        const QByteArray folder = QFile::encodeName(tree.root());
        for (const char* name : {"caf\xe9.txt", "caf\xe8.txt"}) {
            const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, name + 3, 1), 1);
            ::close(fd);
        }
        // Each listed name, as text, still opens its own file.
        const fsops::OpenFolder open = fsops::OpenFolder::open(tree.root());
        QStringList texts;
        for (const fsops::FolderEntry& entry : open.entries()) {
            const QString path = open.path_of(entry.name);
            texts.append(path);
            const int fd = ::open(fsops::encode(path).constData(), O_RDONLY);
            QVERIFY(fd >= 0);
            char byte = 0;
            QCOMPARE(::read(fd, &byte, 1), 1);
            ::close(fd);
            QCOMPARE(byte, entry.name.at(3));
        }
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts.first() != texts.last());
    }

    // Text that never came from a name: what it held before, UTF-8, with a
    // lone surrogate written as U+FFFD.
    void other_text_is_written_as_utf8()
    {
        QCOMPARE(fsops::encode(QStringLiteral("é")), QByteArray("\xc3\xa9"));
        QCOMPARE(fsops::encode(QString(QChar(0xD800))), QByteArray("\xef\xbf\xbd"));
        QCOMPARE(fsops::encode(QString(QChar(0xDC41))), QByteArray("\xef\xbf\xbd"));
    }
};

DIRSCOPE_TEST_MAIN(TestNameText)
#include "tst_name_text.moc"
