/*
 * Checks the zip and tar readers and writers by making archives in a temporary tree, reading them
 * back and comparing names, bytes and folder listings. The archives come from the writers under
 * test, from archive_builder or from the system's own tools, and some tests patch header bytes
 * before reading. A small parser at the top reads the central directory directly, so what the zip
 * writer stored is not judged only by the reader of the same library. A writer must be closed
 * before its file is read.
 */
#include "archive_builder.h"
#include "common/archives.h"
#include "common/zip_directory.h"
#include "common/file_ops.h"
#include "common/paths.h"
#include "fs_fixture.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

using archive_builder::Member;
using archive_builder::zip_member_names;
using fs_fixture::set_mtime;

namespace {

// The fields of one central directory record that the tests compare. `external` holds the Unix
// mode in its upper 16 bits and the MS-DOS attributes in its lowest byte.
struct CentralEntry {
    QByteArray name;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 external = 0;
};

// Zip numbers are little-endian: the bytes 34 12 give 0x1234. Going through quint8 keeps a byte
// such as 0xE9 from being sign-extended. The caller must see to it that at + 1 lies inside the
// data.
quint16 u16(const QByteArray& data, qsizetype at)
{
    return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8);
}

// The low half comes first: 78 56 34 12 gives 0x5678 | 0x1234 << 16, which is 0x12345678.
quint32 u32(const QByteArray& data, qsizetype at)
{
    return quint32(u16(data, at)) | quint32(u16(data, at + 2)) << 16;
}

// The central directory records of a small zip file, read directly.
QList<CentralEntry> central_directory(const QByteArray& data)
{
    QList<CentralEntry> entries;
    // The first signature found is taken as the start of the directory, so the file data before it
    // must not contain these four bytes.
    qsizetype at = data.indexOf(QByteArray("PK\x01\x02", 4));
    // 46 bytes is the fixed part of a record, so the fields below can be read without leaving the
    // data. The walk ends at the first place without the signature and uses no stored entry count,
    // so it works the same on a zip64 archive.
    while (at >= 0 && at + 46 <= data.size() && data.mid(at, 4) == QByteArray("PK\x01\x02", 4)) {
        CentralEntry entry;
        entry.flags = u16(data, at + 8);
        entry.method = u16(data, at + 10);
        const quint16 name_length = u16(data, at + 28);
        const quint16 extra_length = u16(data, at + 30);
        const quint16 comment_length = u16(data, at + 32);
        entry.external = u32(data, at + 38);
        entry.name = data.mid(at + 46, name_length);
        entries.append(entry);
        // Name, extra field and comment follow the fixed part. A record named "docs/" with neither
        // of the other two is 46 + 5 = 51 bytes long.
        at += 46 + name_length + extra_length + comment_length;
    }
    return entries;
}

// Returns standard output alone after waiting up to 20 seconds. The exit code is not looked at, so
// a tool that fails is noticed only by what it printed or left on disk.
QByteArray run_tool(const QString& program, const QStringList& args, const QString& cwd = QString())
{
    QProcess process;
    if (!cwd.isEmpty())
        process.setWorkingDirectory(cwd);
    process.start(program, args);
    process.waitForFinished(20000);
    return process.readAllStandardOutput();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row. Tests that touch the disk build their own TempTree,
// so none depends on files of another.
class TestArchives : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sanitized_names_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("relative");
        QTest::newRow("plain") << "docs/a.txt" << "docs/a.txt";
        QTest::newRow("climbing") << "../../evil.txt" << "evil.txt";
        QTest::newRow("absolute") << "/etc/passwd" << "etc/passwd";
        QTest::newRow("drive and backslashes") << "C:\\x\\y.txt" << "x/y.txt";
        // Server and share together count as the root of the path, so both are dropped, as the
        // drive letter is above.
        QTest::newRow("network share") << "//server/share/dir/f.txt" << "dir/f.txt";
        // The ".." parts are dropped and not resolved: "a" stays, and the result is "a/b.txt"
        // instead of "b.txt".
        QTest::newRow("backslash climbing") << "a\\..\\..\\b.txt" << "a/b.txt";
#ifdef Q_OS_WIN
        QTest::newRow("reserved characters") << "a:b?.txt" << "a_b_.txt";
        // Each of the five reserved characters becomes an underscore of its own; the run of three
        // at the end is not merged into one.
        QTest::newRow("more reserved") << "x<y>z|\"*" << "x_y_z___";
        QTest::newRow("trailing dots and blanks") << "dir. /name . " << "dir/name";
        // The "..." loses its trailing dots and nothing remains, so the result may be empty.
        QTest::newRow("only dots") << "./.../" << "";
#else
        // Only "/" and NUL cannot stand in a name here.
        QTest::newRow("characters Windows reserves") << "a:b?.txt" << "a:b?.txt";
        QTest::newRow("more characters Windows reserves") << "x<y>z|\"*" << "x<y>z|\"*";
        QTest::newRow("trailing dots and blanks") << "dir. /name . " << "dir. /name . ";
        // The "." part is dropped, but "..." is an ordinary file name on this side and stays.
        QTest::newRow("only dots") << "./.../" << "...";
#endif
        // The length is given because the literal would otherwise end at the NUL and the row would
        // test just "a".
        QTest::newRow("a NUL") << QString::fromLatin1("a\0b", 3) << "a_b";
        QTest::newRow("folder entry") << "docs/" << "docs";
    }

    void sanitized_names()
    {
        QFETCH(QString, stored);
        QFETCH(QString, relative);
        QCOMPARE(archives::sanitized_member_path(stored), relative);
    }

    void zip_writer_flags_methods_and_modes()
    {
        TempTree tree({{"docs/a.txt", "alpha alpha alpha"}, {"docs/été.txt", "e"}});
        ::chmod(tree.path("docs/a.txt").toUtf8().constData(), 0640);
        {
            // The writer has a block of its own, so it is closed and destroyed before the file is
            // read back.
            archives::ZipWriter writer(tree.path("out.zip"));
            writer.add_folder(tree.path("docs"), QStringLiteral("docs"));
            writer.add_file(tree.path("docs/a.txt"), QStringLiteral("docs/a.txt"));
            writer.add_file(tree.path("docs/été.txt"), QStringLiteral("docs/été.txt"));
            writer.close();
        }
        const QList<CentralEntry> entries = central_directory(tree.read_file("out.zip"));
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QByteArray("docs/"));
        QCOMPARE(entries[0].method, quint16(0));
        // The upper half is the Unix st_mode, file type included. The folder's permissions are
        // read from the disk, as the test does not set them itself.
        QCOMPARE(entries[0].external >> 16, quint32(S_IFDIR | (fsops::status(tree.path("docs"))->st_mode & 07777)));
        QCOMPARE(entries[0].external & 0xFF, 0x10u); // the MS-DOS directory attribute
        QCOMPARE(entries[1].external & 0xFF, 0u);
        // Method 8 is deflate; the folder above has no data and uses 0, stored.
        QCOMPARE(entries[1].method, quint16(8));
        // Bit 11 (0x800) marks a name as UTF-8. The ASCII name goes without it, while the accented
        // name below must carry it.
        QCOMPARE(entries[1].flags & 0x800, 0);
        // The chmod above set the permissions, so the umask plays no part and the value is octal
        // 100640.
        QCOMPARE(entries[1].external >> 16, quint32(S_IFREG | 0640));
        QCOMPARE(entries[2].name, QStringLiteral("docs/été.txt").toUtf8());
        QCOMPARE(entries[2].flags & 0x800, 0x800);
        QCOMPARE(zip_member_names(tree.path("out.zip")), QStringList({"docs/", "docs/a.txt", "docs/été.txt"}));
    }

    // A name that is not UTF-8 is stored as its bytes, without the UTF-8
    // flag, in the central directory and in the entry's own header.
    void zip_writer_stores_a_name_that_is_not_utf8_as_its_bytes()
    {
        TempTree tree;
        const QByteArray name("caf\xe9.txt");
        fs_fixture::write_file_named(QFile::encodeName(tree.root()) + '/' + name, "one");
        // This text has to lead back to the stray byte: the writer gets it both as the path to
        // open and as the name to store.
        const QString text = fsops::decode(name);
        {
            archives::ZipWriter writer(tree.path("out.zip"));
            writer.add_file(paths::join(tree.root(), text), text);
            writer.close();
        }
        const QByteArray bytes = tree.read_file("out.zip");
        const QList<CentralEntry> entries = central_directory(bytes);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].name, name);
        QCOMPARE(entries[0].flags & 0x800, 0);
        // The only entry starts at byte 0 of the file. Its local header has 30 fixed bytes before
        // the name, with the flags at offset 6.
        QCOMPARE(bytes.mid(30, name.size()), name);
        QCOMPARE(u16(bytes, 6) & 0x800, 0);
        archives::ZipReader reader(tree.path("out.zip"));
        archives::ZipEntryInfo info;
        QVERIFY(reader.next(info));
        // Shown as file names are: U+FFFD for the byte that is not UTF-8.
        QCOMPARE(info.name, QStringLiteral("caf\uFFFD.txt"));
        // `name` has lost the stray byte to U+FFFD, so only `file_name` can still lead to the file
        // on disk.
        QCOMPARE(info.file_name, text);
    }

    void folders_are_marked_in_a_zip64_directory_too()
    {
        TempTree tree;
        tree.make_dir("d");
        {
            archives::ZipWriter writer(tree.path("many.zip"));
            // 0x10000 entries are one more than a 16-bit count can hold, which calls for the zip64
            // records. One folder on disk serves for them all, under the names "0" to "65535".
            for (int i = 0; i < 0x10000; ++i)
                writer.add_folder(tree.path("d"), QString::number(i));
            writer.close();
        }
        const QByteArray bytes = tree.read_file("many.zip");
        // The signature of the zip64 end record. Without this check the test could pass on an
        // ordinary directory and miss its case.
        QVERIFY(bytes.contains(QByteArray("PK\x06\x06", 4)));
        const QList<CentralEntry> entries = central_directory(bytes);
        QCOMPARE(entries.size(), 0x10000);
        QCOMPARE(entries.last().external & 0xFF, 0x10u);
    }

    // The rows are meant for the 100-byte file the test writes: 1 byte at offset 99 ends at 100
    // and fits, 2 bytes there end at 101 and do not.
    void reads_at_a_place_only_inside_the_file_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("read");
        QTest::newRow("the whole file") << qint64(100) << qint64(0) << true;
        QTest::newRow("its last byte") << qint64(1) << qint64(99) << true;
        // Reading nothing at the very end counts as inside, so an offset equal to the file size is
        // not refused by itself.
        QTest::newRow("nothing at its end") << qint64(0) << qint64(100) << true;
        QTest::newRow("one byte past its end") << qint64(2) << qint64(99) << false;
        QTest::newRow("4 GiB") << qint64(0x100000000) << qint64(0) << false;
        QTest::newRow("1 TiB") << qint64(0x10000000000) << qint64(0) << false;
        QTest::newRow("a negative size") << qint64(-1) << qint64(0) << false;
        QTest::newRow("a negative offset") << qint64(10) << qint64(-10) << false;
        QTest::newRow("an offset past its end") << qint64(1) << qint64(0x10000000000) << false;
        // The largest qint64 plus 10 overflows, so a check that adds size and offset first can
        // come out wrong. Comparing the size with what is left after the offset avoids the sum.
        QTest::newRow("a sum past the largest") << std::numeric_limits<qint64>::max() << qint64(10) << false;
    }

    // A size or offset read from a zip file sizes no buffer before it is
    // known to lie inside the file.
    void reads_at_a_place_only_inside_the_file()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, offset);
        QFETCH(bool, read);
        TempTree tree;
        tree.write_file("f", QByteArray(100, 'f'));
        const int fd = ::open(QFile::encodeName(tree.path("f")).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QByteArray buffer;
        const bool result = archives::detail::read_at(fd, buffer, size, offset);
        ::close(fd);
        QCOMPARE(result, read);
        // A refused read is judged by capacity, since a buffer that was enlarged and then cut back
        // may keep its memory while its size looks harmless.
        if (read)
            QCOMPARE(buffer, QByteArray(size, 'f'));
        else
            QVERIFY2(buffer.capacity() <= 100, qPrintable(QString::number(buffer.capacity())));
    }

    void zip_writer_refuses_times_before_1980()
    {
        TempTree tree({{"new.txt", "n"}, {"old.txt", "o"}});
        // MS-DOS dates count their years from 1980, so the last day of 1979 falls just outside
        // what a zip entry can hold.
        set_mtime(tree.path("old.txt"), QDateTime(QDate(1979, 12, 31), QTime(12, 0)).toSecsSinceEpoch());
        archives::ZipWriter writer(tree.path("out.zip"));
        writer.add_file(tree.path("new.txt"), QStringLiteral("new.txt"));
        try {
            writer.add_file(tree.path("old.txt"), QStringLiteral("old.txt"));
            QFAIL("an old file was stored");
        } catch (const archives::ArchiveError& error) {
            QCOMPARE(error.text(), QStringLiteral("ZIP does not support timestamps before 1980"));
        }
        // A refused entry must leave the writer usable: it still closes into a readable archive
        // that holds the entry added before, with no trace of the refused one.
        writer.close();
        QCOMPARE(zip_member_names(tree.path("out.zip")), QStringList({"new.txt"}));
    }

    void zip_reader_decodes_code_page_437_and_backslashes()
    {
        TempTree tree;
        archive_builder::write_zip(tree.path("raw.zip"), {archive_builder::file("cafX.txt", "1"),
                                                          archive_builder::file("dir\\sub\\f.txt", "2")});
        QByteArray bytes = tree.read_file("raw.zip");
        // The replacement is as long as the text it replaces, so the lengths and offsets in the
        // headers still hold. It changes the name in the local header and in the directory. 0x82
        // is "é" in code page 437.
        bytes.replace("cafX", "caf\x82");
        // As an archiver on MS-DOS stores them.
        for (qsizetype at = bytes.indexOf(QByteArray("PK\x01\x02", 4)); at >= 0; at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at + 4))
            bytes[at + 5] = 0;
        tree.write_file("raw.zip", bytes);
        // Makes sure that the UTF-8 flag is off, as the code page applies only to names without
        // it.
        QCOMPARE(central_directory(bytes).first().flags & 0x800, 0);
        QCOMPARE(zip_member_names(tree.path("raw.zip")), QStringList({QStringLiteral("café.txt"), "dir/sub/f.txt"}));
    }

    // Shown as the rules for zip names say (a file's own name as file names
    // are shown); written to disk as the stored bytes where those are the
    // file's own name (a Unix archiver's), else as the text shown.
    void zip_names_without_the_utf8_flag_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // The upper byte of "version made by": 3 stands for Unix, 0 for MS-DOS.
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("on_disk");
        // Two characters of three bytes each. Like the other stored names here, they make six
        // bytes, the length of the XXXXXX they replace.
        const QByteArray japanese = QStringLiteral("日本").toUtf8();
        // zip on Unix stores a name's own bytes and sets no flag.
        QTest::newRow("UTF-8 made on Unix") << japanese << 3 << QStringLiteral("src/日本.txt") << "src/" + japanese + ".txt";
        // The same six bytes read in code page 437: E6 97 A5 becomes "µùÑ" and E6 9C AC becomes
        // "µ£¼". Only the host byte differs from the row above.
        QTest::newRow("UTF-8 bytes made on MS-DOS")
            << japanese << 0 << QStringLiteral("src/µùÑµ£¼.txt") << QStringLiteral("src/µùÑµ£¼.txt").toUtf8();
        QTest::newRow("not UTF-8, made on Unix")
            << QByteArray("caf\x82xx") << 3 << QStringLiteral("src/caf\uFFFDxx.txt") << QByteArray("src/caf\x82xx.txt");
        // Here 0x82 is read as "é", and the file on disk gets that letter in UTF-8, the bytes C3
        // A9, in place of the stored byte.
        QTest::newRow("not UTF-8, made on MS-DOS")
            << QByteArray("caf\x82xx") << 0 << QStringLiteral("src/caféxx.txt") << QStringLiteral("src/caféxx.txt").toUtf8();
    }

    void zip_names_without_the_utf8_flag()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, host);
        QFETCH(QString, shown);
        QFETCH(QByteArray, on_disk);
        TempTree tree;
        archive_builder::write_zip(tree.path("raw.zip"), {archive_builder::file("src/XXXXXX.txt", "1")});
        QByteArray bytes = tree.read_file("raw.zip");
        // Changes the name in both headers at once. A stored name of another length would shift
        // the offsets and break the archive.
        bytes.replace("XXXXXX", stored);
        const qsizetype record = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        bytes[record + 5] = char(host); // "version made by": the archiver's system
        tree.write_file("raw.zip", bytes);
        QCOMPARE(central_directory(bytes).first().flags & 0x800, 0);
        QCOMPARE(zip_member_names(tree.path("raw.zip")), QStringList{shown});
        tree.make_dir("out");
        archives::extract_zip(tree.path("raw.zip"), tree.path("out"));
        const QByteArray out = QFile::encodeName(tree.path("out"));
        // Names are compared as bytes, because as text a stray byte and a real U+FFFD would look
        // the same.
        QCOMPARE(fs_fixture::tree_named(out).keys(), QList<QByteArray>({"src/", on_disk}));
        QCOMPARE(fs_fixture::read_file_named(out + '/' + on_disk), QByteArray("1"));
    }

    void extraction_stays_inside_the_target()
    {
        TempTree tree;
        tree.make_dir("target");
        tree.make_dir("outside");
        ::symlink(tree.path("outside").toUtf8().constData(), tree.path("target/out").toUtf8().constData());
        // A link where an entry's own file goes is replaced, never written through.
        tree.write_file("outside/victim", "v");
        ::symlink("../outside/victim", tree.path("target/lnk").toUtf8().constData());
        // The first four names are cleaned into paths below the target, such as "C:\win\y.txt"
        // into "win/y.txt". The entry that goes through the linked folder must come last: it ends
        // the extraction, and the checks below need the others written.
        archive_builder::write_zip(tree.path("evil.zip"),
                                   {archive_builder::file("../../evil.txt", "1"),
                                    archive_builder::file("/abs/x.txt", "2"),
                                    archive_builder::file("C:\\win\\y.txt", "3"),
                                    archive_builder::file("a\\..\\..\\b.txt", "4"),
                                    archive_builder::symlink("lnk", "/etc"),
                                    archive_builder::file("out/x.txt", "5")});
        QStringList seen;
        try {
            archives::extract_zip(tree.path("evil.zip"), tree.path("target"), [&](const QString& n) { seen.append(n); });
            QFAIL("wrote through the link in the target");
        } catch (const archives::ArchiveError& error) {
            QCOMPARE(error.text(), "refusing to write 'out/x.txt' through the symbolic link '" + tree.path("target/out") + "'");
        }
        // The refused sixth entry is counted too, so the callback hears of an entry before it is
        // written.
        QCOMPARE(seen.size(), 6);
        QCOMPARE(tree.read_file("outside/victim"), QByteArray("v"));
        // "outside/" holds nothing but the victim, and "target/out" is listed without a slash
        // because it is still the link.
        QCOMPARE(tree.listing(), QStringList({"evil.zip", "outside/", "outside/victim", "target/", "target/a/", "target/a/b.txt",
                                              "target/abs/", "target/abs/x.txt", "target/evil.txt", "target/lnk",
                                              "target/out", "target/win/", "target/win/y.txt"}));
        // The symbolic link entry comes out as a plain file that holds the link's target as text.
        // The link that stood there before was replaced, which is why the victim above still reads
        // "v".
        QVERIFY(!fsops::is_symlink(tree.path("target/lnk")));
        QCOMPARE(tree.read_file("target/lnk"), QByteArray("/etc"));
    }

    void a_damaged_entry_never_replaces_a_good_file()
    {
        TempTree tree;
        tree.write_file("target/a.txt", "good");
        tree.write_file("target/b.txt", "good too");
        // The good entry stands first, so that one file has already been replaced when the damaged
        // one is met.
        archive_builder::write_zip(tree.path("bad.zip"), {archive_builder::file("b.txt", "replaced"),
                                                          archive_builder::file("a.txt", "damaged data")}, true);
        QByteArray bytes = tree.read_file("bad.zip");
        // The text must lie uncompressed in the archive to be found here. The new text has the
        // same length, so sizes and offsets still agree and only the checksum tells that the data
        // changed.
        bytes.replace("damaged data", "DAMAGED data");
        tree.write_file("bad.zip", bytes);

        QVERIFY_THROWS_EXCEPTION(archives::InvalidZipError, archives::extract_zip(tree.path("bad.zip"), tree.path("target")));
        // Extraction is not undone as a whole: what was written before the damaged entry stays.
        QCOMPARE(tree.read_file("target/b.txt"), QByteArray("replaced"));
        QCOMPARE(tree.read_file("target/a.txt"), QByteArray("good"));
        // The listing also shows that no partly written file is left beside the good one.
        QCOMPARE(tree.listing(), QStringList({"bad.zip", "target/", "target/a.txt", "target/b.txt"}));
    }

    void not_a_zip_and_encrypted_entries_data()
    {
        QTest::addColumn<QByteArray>("content");
        // True where the error must be InvalidZipError, false where it must be another
        // ArchiveError because the file is a zip that cannot be unpacked.
        QTest::addColumn<bool>("invalid");
        QTest::newRow("text") << QByteArray("hello\n") << true;
        QTest::newRow("empty") << QByteArray() << true;
        // This content is only a marker; the test puts an archive with the encryption flag in its
        // place.
        QTest::newRow("encrypted entry") << QByteArray("encrypted") << false;
    }

    void not_a_zip_and_encrypted_entries()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, invalid);
        TempTree tree;
        tree.make_dir("target");
        if (content == "encrypted") {
            archive_builder::write_zip(tree.path("x.zip"), {archive_builder::file("a.txt", "secret")}, true);
            QByteArray bytes = tree.read_file("x.zip");
            // General purpose flag bit 0 in the local and central headers.
            for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 1))
                bytes[at + 6] = char(bytes[at + 6] | 1);
            // The flags stand at offset 8 here and at 6 in a local header, because a directory
            // record has "version made by" in front. The data itself is never encrypted, so the
            // flag alone must lead to the refusal.
            for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 1))
                bytes[at + 8] = char(bytes[at + 8] | 1);
            content = bytes;
        }
        tree.write_file("x.zip", content);
        try {
            archives::extract_zip(tree.path("x.zip"), tree.path("target"));
            QFAIL("extracted");
        } catch (const archives::InvalidZipError&) {
            QVERIFY(invalid);
        } catch (const archives::ArchiveError& error) {
            QVERIFY2(!invalid, qPrintable(error.text()));
        }
        // In every row the target folder stays, and stays empty.
        QCOMPARE(tree.listing(), QStringList({"target/", "x.zip"}));
    }

    void tar_round_trip_plain_and_gzip_data()
    {
        QTest::addColumn<bool>("gzip");
        QTest::newRow("plain") << false;
        QTest::newRow("gzip") << true;
    }

    void tar_round_trip_plain_and_gzip()
    {
        QFETCH(bool, gzip);
        TempTree tree({{"docs/ü.txt", "u"}, {"docs/a.txt", "alpha"}});
        ::symlink("a.txt", tree.path("docs/link").toUtf8().constData());
        {
            archives::TarWriter writer(tree.path("out.tar"), gzip);
            // Adding a folder stores its own entry and not its contents, so each file is added by
            // itself; the reader finds exactly these four entries below.
            writer.add(tree.path("docs"), QStringLiteral("docs"));
            writer.add(tree.path("docs/a.txt"), QStringLiteral("docs/a.txt"));
            writer.add(tree.path("docs/link"), QStringLiteral("docs/link"));
            writer.add(tree.path("docs/ü.txt"), QStringLiteral("docs/ü.txt"));
            writer.close();
        }
        const QByteArray bytes = tree.read_file("out.tar");
        // 1F 8B opens every gzip file. The file is named out.tar in both rows, so the compression
        // follows from the flag and not from the name.
        QCOMPARE(bytes.startsWith("\x1f\x8b"), gzip);
        // A plain tar file is filled up to whole records of 20 blocks of 512 bytes, 10240 in all,
        // however little it holds. The compressed size follows no such step.
        if (!gzip)
            QCOMPARE(bytes.size() % 10240, 0);

        // The reader is given only the path, so it has to find out by itself whether the file is
        // compressed.
        archives::TarReader reader(tree.path("out.tar"));
        archives::TarMember member;
        QStringList seen;
        while (reader.next(member))
            seen.append(member.name + (member.kind == archives::TarMember::Kind::Symlink ? "->" + member.link_target : ""));
        QCOMPARE(seen, QStringList({"docs/", "docs/a.txt", "docs/link->a.txt", QStringLiteral("docs/ü.txt")}));

        // The checks up to here need no outside program, so a machine without tar still runs them.
        if (QStandardPaths::findExecutable("tar").isEmpty())
            QSKIP("no tar to read the archive back");
        QCOMPARE(run_tool("tar", {"-xOf", tree.path("out.tar"), "docs/a.txt"}), QByteArray("alpha"));
        QCOMPARE(run_tool("tar", {"-tf", tree.path("out.tar")}),
                 QStringLiteral("docs/\ndocs/a.txt\ndocs/link\ndocs/ü.txt\n").toUtf8());
    }

    void archives_made_by_other_tools_are_read()
    {
        if (QStandardPaths::findExecutable("zip").isEmpty() || QStandardPaths::findExecutable("tar").isEmpty()
            || QStandardPaths::findExecutable("unzip").isEmpty())
            QSKIP("zip, unzip or tar missing");
        TempTree tree({{"src/a.txt", "alpha\n"}, {"src/sub/b.txt", "beta\n"}});
        // Run in the root of the tree, so that the stored names begin with "src/" and not with the
        // path of the temporary folder.
        run_tool("zip", {"-qr", tree.path("their.zip"), "src"}, tree.root());
        run_tool("tar", {"-czf", tree.path("their.tgz"), "src"}, tree.root());

        QStringList names = zip_member_names(tree.path("their.zip"));
        // The tools store files in the order the file system lists them, which can differ between
        // machines.
        names.sort();
        QCOMPARE(names, QStringList({"src/", "src/a.txt", "src/sub/", "src/sub/b.txt"}));
        tree.make_dir("unzipped");
        archives::extract_zip(tree.path("their.zip"), tree.path("unzipped"));
        QCOMPARE(tree.read_file("unzipped/src/sub/b.txt"), QByteArray("beta\n"));

        archives::TarReader reader(tree.path("their.tgz"));
        archives::TarMember member;
        names.clear();
        while (reader.next(member))
            names.append(member.name);
        names.sort();
        QCOMPARE(names, QStringList({"src/", "src/a.txt", "src/sub/", "src/sub/b.txt"}));

        // And ours read by unzip.
        {
            // No entry is added for the folder "sub" itself; unzip has to manage with the file's
            // path alone.
            archives::ZipWriter writer(tree.path("ours.zip"));
            writer.add_file(tree.path("src/a.txt"), QStringLiteral("a.txt"));
            writer.add_file(tree.path("src/sub/b.txt"), QStringLiteral("sub/b.txt"));
            writer.close();
        }
        QCOMPARE(run_tool("unzip", {"-p", tree.path("ours.zip"), "sub/b.txt"}), QByteArray("beta\n"));
        // -t checks the data of each entry against its checksum, so this covers a.txt too, which
        // is not printed above.
        QVERIFY(run_tool("unzip", {"-tq", tree.path("ours.zip")}).startsWith("No errors detected"));
    }
};

// A class with Q_OBJECT in a .cpp file needs its generated moc file included here, or its
// meta-object is not defined and the program does not link.
DIRSCOPE_TEST_MAIN(TestArchives)
#include "tst_archives.moc"
