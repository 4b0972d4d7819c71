/*
 * Checks that a file name's bytes survive being turned into a QString and back, even when they are
 * not valid UTF-8. Names start as raw bytes, go through fsops::decode, and come back through
 * encode, encode_text or a file URL, to be compared byte for byte. A separate form, from shown,
 * puts U+FFFD where a byte could not be read. Tests on disk create their files by bytes, so a
 * lossy conversion would open the wrong file or none.
 */
#include "common/name_text.h"
#include "common/named_file.h"
#include "common/open_folder.h"
#include "fs_fixture.h"
#include "platform/text_error.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

class TestNameText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows give the bytes and the text for display. Different names may share one display
    // text, as the two Latin-1 rows and the row after them do, so only the conversion back to
    // bytes tells them apart.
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
        // The first two bytes of a three-byte sequence. The count matters: one mark stands for
        // each unreadable byte, not one for the broken sequence.
        QTest::newRow("a cut sequence") << QByteArray("\xe6\x97") << bad + bad;
        // These two bytes would decode to 0x2f, a slash, if the overlong form were accepted, and a
        // single name would turn into two.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << bad + bad;
        // Decoded without checks this would be U+DCE9, half of a surrogate pair, which UTF-8 does
        // not allow.
        QTest::newRow("an encoded surrogate") << QByteArray("\xed\xb3\xa9") << bad + bad + bad;
        // This would be 0x110000, the first value beyond the range of Unicode.
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << bad + bad + bad + bad;
        // The first c3 has no byte to go with it, c3 a9 in the middle is "é", and the last a9
        // stands alone. The outer two would form another "é" if they were ever joined.
        QTest::newRow("kept bytes that read as UTF-8 together") << QByteArray("\xc3\xc3\xa9\xa9") << bad + "é" + bad;
        // The emoji takes two QChars, a surrogate pair, which must not be mixed up with the kept
        // byte that follows it.
        QTest::newRow("after a character outside the BMP") << QByteArray("\xf0\x9f\x98\x80\xe9") << "😀" + bad;
        // The length is given because a C string would end at the NUL.
        QTest::newRow("NUL") << QByteArray("a\0\xff", 3) << QString::fromUtf8("a\0", 2) + bad;
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void a_name_turned_into_text_and_back_keeps_its_bytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QString text = fsops::decode(name);
        QCOMPARE(fsops::encode_text(text), name);
        // Bytes that hold a NUL are text, never a name (see below).
        if (!name.contains('\0'))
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
            // O_EXCL makes the second open fail if the file system took both names for the same
            // file.
            const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            // The file's only byte is the fourth of its name, e9 or e8, the one that differs. The
            // content thus tells which file was opened later on.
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
        // The two would look alike when shown, but as text they must differ, or one file could not
        // be reached.
        QVERIFY(texts.first() != texts.last());
    }

    // The system reads a name up to its first NUL: text that holds one would
    // name the file the part before it names. The conversion to a name's
    // bytes refuses it, and so does the reading of a file URL that holds
    // "%00"; written as text it keeps its NUL.
    void text_with_a_nul_is_no_name_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The lengths count the NUL, as in 8 + 1 + 2 + 4 = 15 here. Without them the arrays would
        // end before the very part that matters.
        QTest::newRow("inside") << QByteArray("/tmp/caf\0\xc3\xa9.txt", 15);
        QTest::newRow("first in a name") << QByteArray("/\0tmp", 5);
        QTest::newRow("last") << QByteArray("/tmp/caf\0", 9);
        QTest::newRow("after a kept byte") << QByteArray("/tmp/caf\xe9\0", 10);
        QTest::newRow("a name of its own") << QByteArray("/tmp/\0/x", 8);
    }

    void text_with_a_nul_is_no_name()
    {
        QFETCH(QByteArray, bytes);
        const QString text = fsops::decode(bytes);
        try {
            fsops::encode(text);
            QFAIL("encode gave bytes for text holding a NUL");
        } catch (const fsops::NameHoldsNul& refusal) {
            // The refusal carries the whole text, including what follows the NUL, so the caller
            // can still report it.
            QCOMPARE(refusal.text(), text);
            QCOMPARE(QString::fromUtf8(refusal.what()), fsops::NameHoldsNul::reason());
        }
        QCOMPARE(fsops::encode_text(text), bytes);
        // Slashes are left unescaped so that the path keeps its folders; the NUL becomes "%00",
        // which QUrl accepts and url_path must refuse.
        const QUrl url = QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
        QVERIFY_THROWS_EXCEPTION(fsops::NameHoldsNul, fsops::url_path(url));
        // A message may still name such text: it is kept whole.
        const QString message = QStringLiteral("cannot remove '") + text + QLatin1Char('\'');
        QCOMPARE(TextError(message).message(), message);
    }

    // Text that never came from a name: what it held before, UTF-8, with a
    // lone surrogate written as U+FFFD.
    void other_text_is_written_as_utf8()
    {
        QCOMPARE(fsops::encode(QStringLiteral("é")), QByteArray("\xc3\xa9"));
        // D800 is the first half of a surrogate pair and DC41 a second half. Neither has a UTF-8
        // form when alone.
        QCOMPARE(fsops::encode(QString(QChar(0xD800))), QByteArray("\xef\xbf\xbd"));
        QCOMPARE(fsops::encode(QString(QChar(0xDC41))), QByteArray("\xef\xbf\xbd"));
    }

    // A file URL holds a name's bytes percent-encoded: a kept byte travels
    // as itself, and UTF-8 names keep Qt's own form.
    void a_file_url_holds_the_names_bytes_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("ASCII") << QByteArray("/tmp/a b.txt") << QByteArray("file:///tmp/a%20b.txt");
        QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xc3\xa9") << QByteArray("file:///tmp/caf%C3%A9");
        QTest::newRow("Latin-1 byte") << QByteArray("/tmp/caf\xe9.txt") << QByteArray("file:///tmp/caf%E9.txt");
        QTest::newRow("the replacement character") << QByteArray("/tmp/caf\xef\xbf\xbd")
                                                   << QByteArray("file:///tmp/caf%EF%BF%BD");
        // The name holds the three characters "%E9" as well as the byte e9. Escaping the percent
        // sign as "%25" keeps them apart, and "%3F" stops the question mark from starting a query.
        QTest::newRow("percent and question mark")
            << QByteArray("/tmp/%E9?\xe9") << QByteArray("file:///tmp/%25E9%3F%E9");
    }

    void a_file_url_holds_the_names_bytes()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, encoded);
        const QString text = fsops::decode(path);
        const QUrl url = fsops::file_url(text);
        QCOMPARE(url.toEncoded(), encoded);
        QCOMPARE(fsops::url_path(url), text);
        // A URL parsed from its encoded form must give the same path as one built by file_url,
        // since URLs also arrive from outside.
        QCOMPARE(fsops::url_path(QUrl::fromEncoded(encoded)), text);
        // Without kept bytes the result has to agree with Qt's own conversion in both directions.
        if (!fsops::holds_kept_bytes(text)) {
            QCOMPARE(url, QUrl::fromLocalFile(text));
            QCOMPARE(fsops::url_path(url), url.toLocalFile());
        }
    }

    void a_url_with_a_host_keeps_it()
    {
        const QUrl url = QUrl::fromEncoded("file://server/share/caf%E9");
        // The host becomes the leading "//server" of the path, and "%E9" still arrives as its
        // single byte.
        QCOMPARE(fsops::url_path(url), fsops::decode("//server/share/caf\xe9"));
    }

    // A file opened by its text is the file whose bytes that text holds.
    void a_named_file_opens_by_the_names_bytes()
    {
        TempTree tree;
        const QByteArray root = QFile::encodeName(tree.root());
        fs_fixture::write_file_named(root + "/caf\xe9.txt", "real");
        // This name and the one with "?" are what a lossy conversion could make of e9. Their
        // contents differ, so opening a neighbour by mistake would show.
        fs_fixture::write_file_named(root + "/caf\xef\xbf\xbd.txt", "replacement");
        fs_fixture::write_file_named(root + "/caf?.txt", "question");
        const QString real = fsops::decode(root + "/caf\xe9.txt");
        {
            QFile file;
            // An empty optional means that the file is open; otherwise it holds the reason as
            // text.
            QCOMPARE(fsops::open_named(file, real, QIODevice::ReadOnly), std::nullopt);
            QCOMPARE(file.readAll(), QByteArray("real"));
        }
        {
            QFile file;
            // The QFile lives in a block of its own, so it is closed and the "+" written out
            // before the contents are read back.
            QCOMPARE(fsops::open_named(file, real, QIODevice::Append), std::nullopt);
            file.write("+");
        }
        QCOMPARE(fs_fixture::read_file_named(root + "/caf\xe9.txt"), QByteArray("real+"));
        {
            QFile file;
            // Opening for writing alone empties the file first: "real+" becomes "new", not
            // "newl+".
            QCOMPARE(fsops::open_named(file, real, QIODevice::WriteOnly), std::nullopt);
            file.write("new");
        }
        QCOMPARE(fs_fixture::read_file_named(root + "/caf\xe9.txt"), QByteArray("new"));
        QCOMPARE(fs_fixture::read_file_named(root + "/caf\xef\xbf\xbd.txt"), QByteArray("replacement"));
        QCOMPARE(fs_fixture::read_file_named(root + "/caf?.txt"), QByteArray("question"));
        for (const char* name : {"/caf\xe9.txt", "/caf\xef\xbf\xbd.txt"})
            ::unlink((root + name).constData());
    }

    void a_named_file_that_cannot_open_says_why_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "gone" << int(QIODevice::ReadOnly) << "No such file or directory";
        QTest::newRow("a folder read") << "sub" << int(QIODevice::ReadOnly) << "Is a directory";
        QTest::newRow("a folder written") << "sub" << int(QIODevice::WriteOnly) << "Is a directory";
        QTest::newRow("new only, present") << "f" << int(QIODevice::WriteOnly | QIODevice::NewOnly) << "File exists";
        // Must fail without creating the file, although plain WriteOnly would make it.
        QTest::newRow("existing only, missing") << "gone" << int(QIODevice::WriteOnly | QIODevice::ExistingOnly)
                                                << "No such file or directory";
    }

    void a_named_file_that_cannot_open_says_why()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        TempTree tree({{"f", "x"}, {"sub/", ""}});
        QFile file;
        QCOMPARE(fsops::open_named(file, tree.path(name), QIODevice::OpenMode(mode)), reason);
        QVERIFY(!file.isOpen());
        // In the "new only" row this shows that the existing file was refused before it could be
        // emptied.
        QCOMPARE(tree.read_file("f"), QByteArray("x"));
    }
};

DIRSCOPE_TEST_MAIN(TestNameText)
#include "tst_name_text.moc"
