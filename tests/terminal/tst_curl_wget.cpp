/*
 * Runs the curl and wget commands against local servers and checks what they print, what they ask
 * the server for and what they leave in the folder. Most tests share one path: a temporary tree is
 * planted, serve_fixtures fills a server, a recording session is opened on the tree, the command
 * runs, and then the screen and the tree are compared with the row. Later tests put something in
 * the way of writing: permissions, a full disk, a mount, a special file, little memory. Where a
 * test swaps process-wide state such as the umask or the TLS defaults, it must put it back before
 * its checks can return.
 */
#include "common/file_ops.h"
#include "common/name_text.h"
#include "carried_file.h"
#include "fs_fixture.h"
#include "hang_guard.h"
#include "http_test_server.h"
#include "listing_while_writing.h"
#include "other_user.h"
#include "platform/service.h"
#include "recording_session.h"
#include "small_file_system.h"
#include "special_node.h"
#include "stream_server.h"
#include "temp_tree.h"
#include "termrun_client.h"
#include "terminal/commands/curl.h"
#include "terminal/commands/http_transfer.h"
#include "terminal/commands/wget.h"
#include "test_env.h"
#include "write_end_failure.h"
#include "tst_curl_wget/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>

using Answer = HttpTestServer::Answer;

namespace {

// "<url>" in the words and the expected text stands for the server's
// address.
QStringList with_url(const QStringList& words, const QString& url)
{
    // The words are copied before the replacement, so the row's list stays as it was and a word
    // without the mark passes through unchanged. The port differs from server to server, so the
    // address can be filled in only once the test's server exists.
    QStringList out;
    for (const QString& word : words)
        out.append(QString(word).replace(QStringLiteral("<url>"), url));
    return out;
}

// The checksum a gzip member ends with, worked out bit by bit without a table. It starts from all
// ones and is inverted at the end, so empty data gives 0. A wrong result here would make the
// well-formed gzip answers look damaged to the client.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast keeps the byte within its low eight bits. Where char is signed, a byte such as
        // 0xE9 would otherwise widen with its sign and flip the upper 24 bits of the sum too.
        crc ^= quint8(byte);
        // The subtraction makes a mask from the lowest bit: 0u - 1u is all ones, so the polynomial
        // is mixed in, and 0u - 0u is zero, so the step is a plain shift. Both uses of crc read
        // the value from before the shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lowest byte first, whatever the machine's own byte order, as the gzip trailer wants its two
// numbers: 0x01020304 becomes 04 03 02 01.
QByteArray little_endian(quint32 value)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// `data` as a gzip member: qCompress gives a length, a zlib header, the
// deflate stream and an Adler-32 sum; gzip wants the stream alone.
QByteArray gzipped(const QByteArray& data)
{
    // The length takes 4 bytes and is dropped here. Of what is left, the zlib header takes 2 bytes
    // at the front and the sum 4 at the back, so the stream starts at offset 2 and is 6 bytes
    // shorter than the whole.
    const QByteArray zlib = qCompress(data).mid(4);
    const QByteArray deflate = zlib.mid(2, zlib.size() - 6);
    // The header is given with its length because it holds NULs: read as a plain C string it would
    // end after three bytes. The trailer is the checksum and then the size, both of the unpacked
    // data; with_wrong_sum counts on this order.
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + deflate + little_endian(crc32(data))
        + little_endian(quint32(data.size()));
}

// 20 MiB of JSON that packs down to a few dozen KiB: far beyond the
// ratio at which the client's guard against compression bombs would cut it.
const QByteArray& big_json()
{
    // Whole items are added while they fit, then spaces fill the text up to one byte short of 20
    // MiB, and the bracket takes the last byte. The size is thus exactly 20971520, the number the
    // wget row for big.json expects on the screen. The text is built on first use and shared by
    // reference after that.
    static const QByteArray body = [] {
        QByteArray json("[");
        const QByteArray item("{\"id\": 1, \"name\": \"sample\"}, ");
        while (json.size() + item.size() < (20 << 20) - 1)
            json += item;
        json += QByteArray((20 << 20) - 1 - json.size(), ' ') + "]";
        return json;
    }();
    return body;
}

const QByteArray& packed_big_json()
{
    // Kept after the first call because serve_fixtures runs anew for nearly every row, and packing
    // 20 MiB each time would slow the whole suite.
    static const QByteArray packed = gzipped(big_json());
    return packed;
}

// One byte past what curl shows of a packed body; packs to a few dozen KiB.
const QByteArray& packed_past_the_limit()
{
    // Exactly one byte too many, so the row that uses it fails if the limit is checked even
    // slightly too late. It is built on first use, and only that row asks for it.
    static const QByteArray packed = gzipped(QByteArray(curl_command::SHOWN_PACKED_BODY_LIMIT + 1, 'x'));
    return packed;
}

// `packed` with the sum of its unpacked data spoiled.
QByteArray with_wrong_sum(QByteArray packed)
{
    // The last eight bytes of a gzip member are the sum and the size, so size() - 8 is the first
    // byte of the sum. Flipping all its bits is sure to change it, while the stream and the size
    // stay right: only a client that checks the sum can notice. The parameter is a copy, so the
    // caller's bytes keep their sum.
    packed[packed.size() - 8] = char(packed.at(packed.size() - 8) ^ 0xFF);
    return packed;
}

// The server's answers every row may use.
void serve_fixtures(HttpTestServer& server)
{
    // Its 11 bytes are written out in other rows: as the size wget reports and as the
    // Content-Length of the head after a redirect. Changing the text means changing those rows
    // too.
    server.set_answer("/hello.txt", Answer{200, "hello\nworld", {}, false, "text/plain"});
    server.set_answer("/data.json", Answer{200, "{\"a\": 1}", {}, false, "application/json"});
    // The empty content type makes curl treat the body as binary. The size matters elsewhere: the
    // message about output not displayed names 20000 bytes, the write-failure test sets its limit
    // to one byte less, and other tests compare the saved file with 20000 letters.
    server.set_answer("/blob", Answer{200, QByteArray(20000, 'x'), {}, false, ""});
    server.set_answer("/image", Answer{200, QByteArray(3, '\0'), {}, false, "image/png"});
    server.set_answer("/shout", Answer{200, "<b>hi</b>", {}, false, "Text/HTML"});
    server.set_answer("/latin", Answer{200, "caf\xe9", {}, false, "text/plain"});
    server.set_answer("/utf8", Answer{200, "caf\xc3\xa9", {}, false, "text/plain; charset=utf-8"});
    server.set_answer("/empty", Answer{200, "", {}, false, "text/plain"});
    server.set_answer("/missing", Answer{404, "<h1>gone</h1>", {}, false, "text/html", "Not Found"});
    server.set_answer("/broken", Answer{500, "oops", {}, false, "text/plain", "Internal Server Error"});
    // Unpacked, this is 13 bytes. The rows about curl's limit use 13 and 12 to stand on either
    // side of it, and wget must report 13, not the packed size.
    server.set_answer("/packed", Answer{200, gzipped("unpacked text"), {"Content-Encoding: gzip"}, false, "text/plain"});
    server.set_answer("/big.json", Answer{200, packed_big_json(), {"Content-Encoding: gzip"}, false, "application/json"});
    server.set_answer("/bad-gzip", Answer{200, "not gzip at all", {"Content-Encoding: gzip"}, false, "text/plain"});
    const QByteArray bad_sum = with_wrong_sum(gzipped("unpacked text"));
    server.set_answer("/bad-sum", Answer{200, bad_sum, {"Content-Encoding: gzip"}, false, "text/plain"});
    server.set_answer("/bad-deflate", Answer{200, "not deflate", {"Content-Encoding: deflate"}, false, "text/plain"});
    server.set_answer("/cut", Answer{200, "first part", {}, false, "text/plain", "OK", 100});
    // The same answer as /cut, under an address whose last part is "missing": wget then aims at
    // the file of that name which its failure test has planted, and a transfer that breaks off
    // must leave that file whole.
    server.set_answer("/cut/missing", Answer{200, "first part", {}, false, "text/plain", "OK", 100});
    // X-Step marks this first answer. It must not turn up when curl -I shows the head, because
    // that is the head of the answer the redirect leads to.
    server.set_answer("/old", Answer{302, "", {"Location: /hello.txt", "X-Step: first"}, false, "text/plain"});
    server.set_answer("/fields", Answer{200, "", {"X-One: 1", "x-two: 2"}, false, "text/plain"});
    // The two pairs differ in case and are interleaved, so joining them takes a comparison that
    // ignores case and does not rely on repeats standing next to each other.
    server.set_answer("/repeated", Answer{200, "", {"X-Dup: 1", "Set-Cookie: a=1", "x-dup: 2", "set-cookie: b=2"}, false, "text/plain"});
    server.set_answer("/to-file", Answer{302, "", {"Location: file:///etc/hostname"}, false, "text/plain"});
    server.set_answer("/dir/", Answer{200, "index", {}, false, "text/plain"});
    server.set_answer("/file.txt?x=1", Answer{200, "queried", {}, false, "text/plain"});
    server.set_answer("/~name", Answer{200, "tilde", {}, false, "text/plain"});
}

// Runs `command` (curl or wget) with `words`, "<url>" standing for `url`.
void run_download(const QString& command, RecordingSession& session, const QStringList& words, const QString& url)
{
    // Any command other than "curl" runs wget, so a mistyped name in a row is not reported. Both
    // are made with their default limits; tests that need a short wait or a small body limit build
    // the command themselves.
    if (command == QLatin1String("curl"))
        CurlCommand().execute(session, with_url(words, url));
    else
        WgetCommand().execute(session, with_url(words, url));
}

// Runs a download that must be refused in a folder holding only the file
// `name` with `contents`: the screen ends with `screen_end` ("<root>" for
// the folder) and the folder is as it was.
void expect_download_refused(const QString& command, const QStringList& words, const QString& screen_end,
                             const QString& name, const QByteArray& contents)
{
    // Three things are compared: the end of the screen, the names in the folder and the bytes of
    // the planted file. The listing catches a file made under another name or a temporary one left
    // over, the bytes catch a write into the planted one. A failed QCOMPARE returns from this
    // helper alone, so callers keep the call as their last statement.
    TempTree tree(QList<TempTree::Entry>{{name, contents}});
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    run_download(command, session, words, server.base_url());
    const QString expected = QString(screen_end).replace("<root>", tree.root());
    // Just the end is compared because wget has printed its address and target lines by then,
    // while curl has printed nothing before its error.
    QCOMPARE(session.screen().right(expected.size()), expected);
    QCOMPARE(tree.listing(), QStringList{name});
    QCOMPARE(tree.read_file(name), contents);
}

// Records the permission bits of each temporary file as it is made, with a
// temporary name or with none.
class TemporaryFileModes : public fsops::FileSystem {
public:
    // One entry for each temporary file, in the order they were made, so comparing the list with a
    // single mode also checks that one file was made and no second.
    QList<mode_t> modes;

    // The base class does the opening in both overrides, so the command works with real
    // descriptors and meets real errors; the result is only looked at on its way back.
    int open_file(const QByteArray& path, int flags, mode_t mode) override
    {
        return noted(FileSystem::open_file(path, flags, mode), flags, path);
    }
    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        return noted(FileSystem::open_at(folder_fd, name, flags, mode), flags, name);
    }

private:
    // Returns the descriptor it was given, whatever it finds. A failed open skips fstat, so the
    // errno the command is about to read is still the one from the open.
    int noted(int fd, int flags, const QByteArray& name)
    {
        struct stat made {};
        // The whole O_TMPFILE value is compared because on Linux it includes the O_DIRECTORY bit:
        // a test for any common bit would also take the plain opening of a folder for a temporary
        // file. Named temporary files are known by ".part-" and count when the call may create
        // them.
        const bool temporary = (flags & O_TMPFILE) == O_TMPFILE || ((flags & O_CREAT) && name.contains(".part-"));
        // The open descriptor is asked, not a path, since a file without a name has none. What it
        // reports is the mode after the umask was applied, and the mask 07777 drops the file type
        // bits so that the value compares with plain permissions such as 0600.
        if (fd >= 0 && temporary && ::fstat(fd, &made) == 0)
            modes.append(made.st_mode & 07777);
        return fd;
    }
};

// A port nothing listens on.
quint16 closed_port()
{
    // Port 0 lets the system pick a free port. The number is read while the server still listens,
    // because a closed QTcpServer reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}


} // namespace

class TestCurlWget : public QObject {
    Q_OBJECT

    TestUsers m_users;

private Q_SLOTS:
    // Qt Test pairs the slots by name: the one ending in _data fills a table, and its partner runs
    // once for each row of it. Renaming one without the other leaves the test without its rows.
    void remote_name_data();
    void remote_name();
    void decode_body_data();
    void decode_body();

    void curl_prints_data();
    void curl_prints();
    void curl_methods_data();
    void curl_methods();
    void curl_saves_data();
    void curl_saves();
    void curl_saves_under_a_name_that_is_not_utf8_data();
    void curl_saves_under_a_name_that_is_not_utf8();
    void a_download_never_takes_a_name_with_a_nul_data();
    void a_download_never_takes_a_name_with_a_nul();
    void a_download_never_takes_a_name_ending_in_a_separator_data();
    void a_download_never_takes_a_name_ending_in_a_separator();
    void curl_remote_names_stay_in_folder_data();
    void curl_remote_names_stay_in_folder();
    void curl_failures_data();
    void curl_failures();
    void curl_bounds_a_packed_body_it_shows_data();
    void curl_bounds_a_packed_body_it_shows();
    void curl_writes_into_a_device_in_place();
    void curl_keeps_the_permissions_of_a_replaced_file();

    void wget_downloads_data();
    void wget_downloads();
    void wget_failures_leave_no_file_data();
    void wget_failures_leave_no_file();

    void download_over_a_private_file_stays_private_data();
    void download_over_a_private_file_stays_private();
    void download_refuses_a_file_the_user_may_not_write_data();
    void download_refuses_a_file_the_user_may_not_write();
    void a_download_that_cannot_be_written_leaves_the_file_as_it_was_data();
    void a_download_that_cannot_be_written_leaves_the_file_as_it_was();
    void download_keeps_what_the_file_carries_data();
    void download_keeps_what_the_file_carries();
    void download_leaves_nothing_beside_the_file_data();
    void download_leaves_nothing_beside_the_file();
    void download_refuses_a_special_file_data();
    void download_refuses_a_special_file();
    void download_in_place_holds_little_memory_data();
    void download_in_place_holds_little_memory();
    void running_out_of_memory_ends_only_the_command_data();
    void running_out_of_memory_ends_only_the_command();

    void https_verifies_data();
    void https_verifies();
};

void TestCurlWget::remote_name_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("path") << "http://h/a/b.txt" << "b.txt";
    QTest::newRow("trailing slash") << "http://h/a/" << "index.html";
    // The query has to go before the last slash is looked for: taken the other way round,
    // "f.txt?x=1/2" would give the name "2".
    QTest::newRow("query") << "http://h/f.txt?x=1/2" << "f.txt";
    // With no path, the last slash is the one in front of the host, so host and port together
    // become the name. The trailing-slash row differs: there a path is present but its last part
    // is empty, and index.html steps in.
    QTest::newRow("host only") << "http://h:8080" << "h:8080";
    QTest::newRow("backslash") << "http://h/a\\b.bin" << "b.bin";
    // The name is cut from the address as written, without undoing escapes, so "%20" stays three
    // characters and the fragment stays attached.
    QTest::newRow("escapes and fragment stay") << "http://h/a%20b#top" << "a%20b#top";
}

void TestCurlWget::remote_name()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(http_transfer::remote_name(url), name);
}

void TestCurlWget::decode_body_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content_type");
    QTest::addColumn<QString>("text");
    // The two bytes are one character in UTF-8 and two in Latin-1. Reading them as two shows that
    // a text type without a charset is not inspected for UTF-8; the next row has the same bytes
    // and names the charset.
    QTest::newRow("text without charset is Latin-1") << QByteArray("caf\xc3\xa9") << "text/plain" << QString::fromUtf8("cafÃ©");
    QTest::newRow("charset named") << QByteArray("caf\xc3\xa9") << "text/plain; charset=\"UTF-8\"" << QString::fromUtf8("café");
    QTest::newRow("json is UTF-8") << QByteArray("\"\xc3\xa9\"") << "application/json" << QString::fromUtf8("\"é\"");
    QTest::newRow("undecodable bytes replaced") << QByteArray("a\xff") << "text/plain; charset=utf-8" << QString::fromUtf8("a\xef\xbf\xbd");
    QTest::newRow("unknown charset read as UTF-8") << QByteArray("\xc3\xa9") << "text/plain; charset=no-such" << QString::fromUtf8("é");
    // For this type the bytes themselves decide. C3 A9 is valid UTF-8 and gives one letter; the
    // single E9 of the next row is not, so it is read as Latin-1 and gives the same letter.
    QTest::newRow("detected UTF-8") << QByteArray("\xc3\xa9") << "application/x+json" << QString::fromUtf8("é");
    QTest::newRow("detected Latin-1") << QByteArray("\xe9") << "application/x+json" << QString::fromUtf8("é");
    // The length is passed because the UTF-16 text holds NULs. The first two bytes are the byte
    // order mark: detection uses it up and yields just "hi", whereas the next row, with a named
    // charset, keeps its mark as the first character.
    QTest::newRow("detected UTF-16 mark") << QByteArray("\xff\xfeh\0i\0", 6) << "application/x+json" << "hi";
    QTest::newRow("named charset keeps its mark")
        << QByteArray("\xef\xbb\xbfhi") << "text/plain; charset=utf-8" << QChar(0xfeff) + QStringLiteral("hi");
    const QString replaced(QChar::ReplacementCharacter);
    // How much replacement a cut-off end gives depends on the charset. The two bytes left of a
    // three-byte UTF-8 character give one replacement each; an odd byte in UTF-16 gives one; and
    // in the UTF-32 row, 7 bytes hold one whole unit and three bytes over, which together give
    // one.
    QTest::newRow("UTF-8 cut inside a character at the end")
        << QByteArray("a\xe2\x82") << "application/json" << "a" + replaced + replaced;
    QTest::newRow("UTF-16 cut inside a unit at the end")
        << QByteArray("h\0i\0!", 5) << "text/plain; charset=utf-16le" << "hi" + replaced;
    QTest::newRow("UTF-32 cut inside a unit at the end")
        << QByteArray("h\0\0\0i\0\0", 7) << "text/plain; charset=utf-32le" << "h" + replaced;
    QTest::newRow("a charset of the system's own library")
        << QByteArray("caf\xe9") << "text/plain; charset=windows-1252" << QString::fromUtf8("café");
}

// The body decoded whole, and as it arrives, a byte at a time: the same text.
void TestCurlWget::decode_body()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, content_type);
    QFETCH(QString, text);
    QCOMPARE(http_transfer::decode_body(body, content_type), text);
    // Fed byte by byte, characters of several bytes are split at every possible place, so the
    // decoder has to carry the unfinished part from one add to the next. An unfinished end is
    // settled by take(), which must give the same replacements as decoding in one go. The view
    // points at the loop's own variable and is valid for that call alone.
    http_transfer::BodyText pieces(content_type);
    for (const char byte : body)
        pieces.add(QByteArrayView(&byte, 1));
    QCOMPARE(pieces.take(), text);
}

void TestCurlWget::curl_prints_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("screen");
    // How many requests reach the server. Zero shows that the command ended before it went to the
    // network, and two that a redirect was followed to its target.
    QTest::addColumn<int>("requests");

    // --version is looked for among all the words before options are given their values, so it
    // wins although it stands where -o expects a file name, and although --help is there too.
    QTest::newRow("version wins, even as a value") << QStringList{"-o", "--version", "--help"}
                                                   << "curl (Quillbarrow Terminal) 0.1.0" << 0;
    QTest::newRow("help")
        << QStringList{"<url>/hello.txt", "--help"}
        << "Usage: curl [options...] <url>\nTransfer a URL\n\nOptions:\n"
           "  -O, --remote-name   Write output to a file named as the remote file\n"
           "  -o, --output <file> Write to file instead of stdout\n"
           "  -I, --head          Show document info only\n"
           "  -X, --request <cmd> Specify request command to use\n"
           "  --version           output version information and exit\n"
           "  --help              display this help and exit"
        << 0;
    QTest::newRow("no URL") << QStringList{} << "curl: no URL specified!" << 0;
    QTest::newRow("only flags") << QStringList{"-O", "-I", "-s"} << "curl: no URL specified!" << 0;
    // An option without its value ends the command even though a usable address came before it,
    // and no request is sent.
    QTest::newRow("-o at the end") << QStringList{"<url>/hello.txt", "-o"} << "curl: option requires an argument -- o" << 0;
    QTest::newRow("-X at the end") << QStringList{"<url>/hello.txt", "-X"} << "curl: option requires an argument -- X" << 0;

    QTest::newRow("text body") << QStringList{"<url>/hello.txt"} << "hello\nworld" << 1;
    QTest::newRow("json body") << QStringList{"<url>/data.json"} << "{\"a\": 1}" << 1;
    QTest::newRow("Latin-1 without charset") << QStringList{"<url>/latin"} << QString::fromUtf8("café") << 1;
    QTest::newRow("charset") << QStringList{"<url>/utf8"} << QString::fromUtf8("café") << 1;
    QTest::newRow("empty text body") << QStringList{"<url>/empty"} << "" << 1;
    QTest::newRow("no content type is binary")
        << QStringList{"<url>/blob"} << "Binary output (20000 bytes) not displayed. Use -o to save to file." << 1;
    QTest::newRow("image is binary")
        << QStringList{"<url>/image"} << "Binary output (3 bytes) not displayed. Use -o to save to file." << 1;
    // The comparison of the type heeds case: "Text/HTML" is not taken for text, so the body is
    // announced by its size, 9 bytes, rather than shown.
    QTest::newRow("Text/HTML is not text")
        << QStringList{"<url>/shout"} << "Binary output (9 bytes) not displayed. Use -o to save to file." << 1;
    QTest::newRow("error status shows its body") << QStringList{"<url>/missing"} << "<h1>gone</h1>" << 1;
    QTest::newRow("gzip undone") << QStringList{"<url>/packed"} << "unpacked text" << 1;
    QTest::newRow("highly packed gzip undone whole") << QStringList{"<url>/big.json"} << QString::fromLatin1(big_json()) << 1;
    QTest::newRow("redirect followed") << QStringList{"<url>/old"} << "hello\nworld" << 2;
    // -H is skipped alone, so the word after it is read as an address and not as the header's
    // value. Of two addresses the last is fetched, and the count of one shows that the first was
    // not asked for.
    QTest::newRow("last URL wins; -H takes no value")
        << QStringList{"<url>/blob", "-H", "<url>/hello.txt"} << "hello\nworld" << 1;
    QTest::newRow("empty -o prints") << QStringList{"-o", "", "<url>/hello.txt"} << "hello\nworld" << 1;
    QTest::newRow("URL without scheme") << QStringList{"<host>/hello.txt"} << "hello\nworld" << 1;

    // The server's own three fields stand before the ones the fixture adds. Names keep the
    // spelling they were sent in, as x-two shows.
    QTest::newRow("head fields one per line")
        << QStringList{"-I", "<url>/fields"}
        << "Content-Type: text/plain\nContent-Length: 0\nConnection: close\nX-One: 1\nx-two: 2" << 1;
    // Qt's client keeps a repeated field where it first arrived but spells
    // it as it last arrived.
    QTest::newRow("repeated fields joined")
        << QStringList{"-I", "<url>/repeated"}
        << "Content-Type: text/plain\nContent-Length: 0\nConnection: close\nx-dup: 1, 2\nset-cookie: a=1, b=2" << 1;
    // The single request is the one answered with the redirect. The target is on this machine's
    // disk, and following it would put a local file on the screen, so the scheme is checked again
    // after a redirect and not just for the typed address.
    QTest::newRow("redirect to a local file refused")
        << QStringList{"<url>/to-file"} << "curl: Unknown protocol specified" << 1;
    // -I overrules -O: the head is printed and no file is made, which the empty folder at the end
    // of curl_prints confirms. The length of 11 belongs to hello.txt, so this is the head of the
    // second answer.
    QTest::newRow("head of the final answer, no file")
        << QStringList{"-I", "-O", "<url>/old"}
        << "Content-Type: text/plain\nContent-Length: 11\nConnection: close" << 2;
}

void TestCurlWget::curl_prints()
{
    QFETCH(QStringList, words);
    QFETCH(QString, screen);
    QFETCH(int, requests);

    TempTree tree;
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    CurlCommand curl;
    // The two marks are filled in separately because base_url() brings the scheme with it, while
    // the row with <host> has to go without one.
    QStringList args = with_url(words, server.base_url());
    args.replaceInStrings(QStringLiteral("<host>"), QStringLiteral("127.0.0.1:") + QString::number(server.port()));
    curl.execute(session, args);

    QCOMPARE(session.screen(), screen);
    QCOMPARE(server.requests.size(), requests);
    // The table holds rows that print, so the folder must stay empty even where -O or -o was among
    // the words.
    QCOMPARE(QDir(tree.root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

void TestCurlWget::curl_methods_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("GET by default") << QStringList{"<url>/hello.txt"} << QByteArray("GET");
    // The method is sent in capitals however it was typed. The next row shows that the word after
    // --request is taken as it stands, even one that looks like an option.
    QTest::newRow("-X post without a body") << QStringList{"-X", "post", "<url>/hello.txt"} << QByteArray("POST");
    QTest::newRow("--request value is never an option") << QStringList{"--request", "-I", "<url>/hello.txt"}
                                                         << QByteArray("-I");
    // -I and -X set the same thing and the later one counts: PUT followed by -I asks with HEAD, -I
    // followed by DELETE asks with DELETE.
    QTest::newRow("-I after -X") << QStringList{"-X", "PUT", "-I", "<url>/hello.txt"} << QByteArray("HEAD");
    QTest::newRow("-X after -I") << QStringList{"-I", "-X", "DELETE", "<url>/hello.txt"} << QByteArray("DELETE");
}

void TestCurlWget::curl_methods()
{
    QFETCH(QStringList, words);
    QFETCH(QByteArray, method);

    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(QDir::tempPath());
    CurlCommand curl;
    curl.execute(session, with_url(words, server.base_url()));

    QCOMPARE(server.request_heads.size(), 1);
    // The request line starts with the method, which runs up to the first space. The count is
    // compared first because first() must not be called on an empty list.
    QCOMPARE(server.request_heads.first().left(server.request_heads.first().indexOf(' ')), method);
    QVERIFY2(!server.request_heads.first().contains("Content-Length: 1"), server.request_heads.first().constData());
}

void TestCurlWget::curl_saves_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("-o relative to the folder") << QStringList{"-o", "sub/out.txt", "<url>/hello.txt"} << "sub/out.txt"
                                               << QByteArray("hello\nworld");
    // The new body is much longer than the "previous" that old.txt starts with.
    QTest::newRow("-o replaces the file") << QStringList{"<url>/blob", "-o", "old.txt"} << "old.txt" << QByteArray(20000, 'x');
    // The command line expands a "~" typed without quotes; one that reaches
    // curl is a name.
    QTest::newRow("-o with a ~ word saves in that folder") << QStringList{"-o", "~/home.txt", "<url>/hello.txt"}
                                                           << "~/home.txt" << QByteArray("hello\nworld");
    QTest::newRow("-O names it after the URL") << QStringList{"-O", "<url>/hello.txt"} << "hello.txt"
                                               << QByteArray("hello\nworld");
    QTest::newRow("-O on a folder URL") << QStringList{"-O", "<url>/dir/"} << "index.html" << QByteArray("index");
    QTest::newRow("-O cuts the query") << QStringList{"-O", "<url>/file.txt?x=1"} << "file.txt" << QByteArray("queried");
    // other.txt must not appear: curl_saves checks for it after each row, so writing to both names
    // would fail here.
    QTest::newRow("-O wins over -o") << QStringList{"-o", "other.txt", "-O", "<url>/hello.txt"} << "hello.txt"
                                     << QByteArray("hello\nworld");
    // curl treats an error status as an ordinary answer and saves its page; wget, in its own
    // failure test, reports the status and saves nothing.
    QTest::newRow("error answer saved too") << QStringList{"-o", "page.html", "<url>/missing"} << "page.html"
                                            << QByteArray("<h1>gone</h1>");
    QTest::newRow("decoded body saved") << QStringList{"-O", "<url>/packed"} << "packed" << QByteArray("unpacked text");
    QTest::newRow("highly packed body saved whole") << QStringList{"-o", "big.json", "<url>/big.json"} << "big.json"
                                                    << big_json();
    // The file column names what the link points to. The body must arrive there while link.txt is
    // still a link; replacing the link itself with a regular file would leave old.txt with its old
    // text.
    QTest::newRow("a link is written through") << QStringList{"-o", "link.txt", "<url>/hello.txt"} << "old.txt"
                                               << QByteArray("hello\nworld");
}

void TestCurlWget::curl_saves()
{
    QFETCH(QStringList, words);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    // The folder named "~" is real and lies inside the tree, so the row with "~/home.txt" has
    // somewhere to save. Were the word expanded to a home folder, the file would be missing here.
    TempTree tree({{"sub/", {}}, {"~/", {}}, {"old.txt", "previous"}});
    // The link's target is relative, so it is resolved from the folder the link lies in, whatever
    // the working directory of the test is.
    QVERIFY(QFile::link("old.txt", tree.path("link.txt")));
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    CurlCommand curl;
    curl.execute(session, with_url(words, server.base_url()));

    // A download saved by curl prints nothing at all, in contrast to wget's three lines.
    QCOMPARE(session.screen(), QString());
    QVERIFY(QFileInfo(tree.path("link.txt")).isSymLink());
    const QString path = tree.path(file);
    QFile saved(path);
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(path));
    QCOMPARE(saved.readAll(), content);
    QVERIFY(!tree.exists("other.txt"));
    // Nothing of the download is left beside it.
    QCOMPARE(tree.listing().filter(QRegularExpression("part|download")), QStringList());
}

// The file saved is the one the name holds: beside it stand the names Qt's
// conversion makes of it, which keep their contents.
void TestCurlWget::curl_saves_under_a_name_that_is_not_utf8_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("a new file") << false;
    QTest::newRow("a file replaced") << true;
}

void TestCurlWget::curl_saves_under_a_name_that_is_not_utf8()
{
    QFETCH(bool, present);
    TempTree tree;
    // From here on paths are byte arrays, since a name with a lone 0xE9 byte does not survive the
    // way through Qt's own name conversion.
    const QByteArray root = QFile::encodeName(tree.root());
    QMap<QByteArray, QByteArray> expected{{"caf?.txt", "question"}, {"caf\xef\xbf\xbd.txt", "replacement"}};
    if (present)
        expected.insert("caf\xe9.txt", "real");
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        fs_fixture::write_file_named(root + '/' + it.key(), it.value());
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    CurlCommand curl;
    // The command takes its words as QString, so the bytes are passed through fsops::decode. The
    // test relies on the command getting the same bytes back from that text when it opens the
    // file.
    curl.execute(session, with_url({"-o", fsops::decode("caf\xe9.txt"), "<url>/hello.txt"}, server.base_url()));
    QCOMPARE(session.screen(), QString());
    // Adds the name in the first row and replaces "real" in the second, so one comparison serves
    // both: the saved file is right and its two neighbours are as they were.
    expected.insert("caf\xe9.txt", "hello\nworld");
    QCOMPARE(fs_fixture::tree_named(root), expected);
    // Unlinked by their bytes, because a removal that goes through Qt's name conversion would look
    // for a different name than the one on disk.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        ::unlink((root + '/' + it.key()).constData());
}

// A name holding a NUL names no file: the download is refused, and neither
// the file the part before the NUL names nor any other is written.
void TestCurlWget::a_download_never_takes_a_name_with_a_nul_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("screen_end");
    // The NUL is joined in as a QChar because a literal read up to its first NUL would lose
    // everything after "caf". The message must show the full name, so the expected text carries
    // the NUL as well.
    const QString name = QStringLiteral("caf") + QChar(0) + QStringLiteral("\u00e9.txt");
    const QString refused = QStringLiteral("': the name holds a NUL character, which no file name can hold");
    QTest::newRow("curl -o") << "curl" << QStringList{"-o", name, "<url>/hello.txt"}
                             << "curl: cannot write '<root>/" + name + refused;
    QTest::newRow("wget -O") << "wget" << QStringList{"<url>/hello.txt", "-O", name}
                             << "wget: error: cannot write '<root>/" + name + refused;
}

void TestCurlWget::a_download_never_takes_a_name_with_a_nul()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(QString, screen_end);
    // The planted file is named "caf", which is where a system call would end up if it were handed
    // the whole name as a C string.
    expect_download_refused(command, words, screen_end, "caf", "before the NUL");
}

// A word ending in "/" or "/." names a folder: a download neither replaces
// the file of that name nor makes one.
void TestCurlWget::a_download_never_takes_a_name_ending_in_a_separator_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("screen_end");
    // "f" exists and "m" does not, so the rows cover replacing as well as creating.
    // expect_download_refused wants "f" to be the sole name in the folder afterwards, which fails
    // if "m" was made.
    for (const char* name : {"f", "m"}) {
        for (const char* ending : {"/", "/."}) {
            const QString word = QString(name) + ending;
            // Both endings give the same message: "f/" and "f/." are each shown as the folder path
            // with one slash at the end.
            const QString refused = QStringLiteral("cannot write '<root>/%1/': Not a directory").arg(name);
            QTest::addRow("curl -o %s", qPrintable(word))
                << "curl" << QStringList{"-o", word, "<url>/hello.txt"} << "curl: " + refused;
            QTest::addRow("wget -O %s", qPrintable(word))
                << "wget" << QStringList{"<url>/hello.txt", "-O", word} << "wget: error: " + refused;
        }
    }
}

void TestCurlWget::a_download_never_takes_a_name_ending_in_a_separator()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(QString, screen_end);
    expect_download_refused(command, words, screen_end, "f", "before");
}

void TestCurlWget::curl_remote_names_stay_in_folder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("saved_as");
    QTest::addColumn<QString>("screen");
    QTest::newRow("~ is kept literally") << "/~name" << "~name" << "";
    // The last part of this address is "..", which from the session's folder is the folder above.
    // It is refused as a place to save; the expected text stops after the colon, so the reason
    // itself is left open.
    QTest::newRow("dot-dot names a folder") << "/x/.." << "" << "curl: cannot write '<parent>': ";
}

void TestCurlWget::curl_remote_names_stay_in_folder()
{
    QFETCH(QString, path);
    QFETCH(QString, saved_as);
    QFETCH(QString, screen);

    // The session works one level below the root of the tree, so a file that got out into the
    // parent would show up in the listing of the outer tree.
    TempTree outer(QList<TempTree::Entry>{{"work/", {}}});
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(outer.path("work"));
    CurlCommand curl;
    curl.execute(session, {"-O", server.base_url() + path});

    QVERIFY2(("|" + session.screen()).startsWith("|" + QString(screen).replace("<parent>", outer.root())),
             qPrintable(session.screen() + " / " + outer.listing().join(",")));
    const QStringList expected = saved_as.isEmpty() ? QStringList{"work/"} : QStringList{"work/", "work/" + saved_as};
    QCOMPARE(outer.listing(), expected);
}

void TestCurlWget::curl_failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("screen_start");
    // The port is chosen while the table is filled and becomes part of the address, so this row
    // does not involve the test's server. The other rows do, except for the unknown scheme.
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(closed_port()) << "curl: Connection refused";
    QTest::newRow("no answer") << "<url>/silent" << "curl: no answer within 0.3 seconds";
    QTest::newRow("body stalls") << "<url>/stall" << "curl: no answer within 0.3 seconds";
    QTest::newRow("unknown scheme") << "httpx://127.0.0.1/" << "curl: Protocol \"httpx\" is unknown";
    // For this row just the prefix is compared, so the wording of the reason is left open. What
    // counts is that there is one error line and no file.
    QTest::newRow("body cut short") << "<url>/cut" << "curl: ";
    QTest::newRow("text labelled gzip") << "<url>/bad-gzip" << "curl: Decompression failed: damaged gzip data";
    QTest::newRow("gzip with a wrong sum") << "<url>/bad-sum" << "curl: Decompression failed: damaged gzip data";
    QTest::newRow("text labelled deflate")
        << "<url>/bad-deflate" << "curl: Decompression failed: damaged deflate data";
}

void TestCurlWget::curl_failures()
{
    QFETCH(QString, url);
    QFETCH(QString, screen_start);

    TempTree tree;
    HttpTestServer server;
    server.set_answer("/silent", Answer{200, {}, {}, true});
    server.set_answer("/stall", Answer{200, "part", {}, false, "text/plain", "OK", 100, true});
    serve_fixtures(server);
    // Each address is tried twice, saving to a file and showing on the screen, because the body
    // takes a different way in the two cases. A fresh session for each keeps the count of captured
    // texts at one.
    for (const QStringList& words : {QStringList{"-o", "out"}, QStringList{}}) {
        RecordingSession session(tree.root());
        // The wait of 300 ms is what the rows expect to read as "0.3 seconds". It also keeps the
        // two silent answers from holding up the suite for the default time.
        CurlCommand curl(300);
        curl.execute(session, words + QStringList{QString(url).replace("<url>", server.base_url())});

        QVERIFY2(session.screen().startsWith(screen_start), qPrintable(session.screen()));
        // The error must be the only text: whatever part of the body came in before the failure is
        // not shown.
        QCOMPARE(session.captured().size(), 1);
        // Whatever arrived before the failure, no file is left.
        QCOMPARE(tree.listing(), QStringList());
    }
}

void TestCurlWget::curl_bounds_a_packed_body_it_shows_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QByteArray>("saved");
    const qint64 shown_limit = curl_command::SHOWN_PACKED_BODY_LIMIT;
    // The body unpacks to 13 bytes, so a limit of 13 still shows it and a limit of 12 refuses it:
    // the limit itself is allowed.
    QTest::newRow("packed, up to the limit")
        << QStringList{"<url>/packed"} << qint64(13) << "unpacked text" << QByteArray();
    QTest::newRow("packed, past the limit")
        << QStringList{"<url>/packed"} << qint64(12)
        << "curl: packed answer unpacks to more than 12 bytes; use -o to save it to a file" << QByteArray();
    // Eleven bytes pass a limit of 5 because the answer was not packed; the limit is about packed
    // bodies alone. The next row passes it too, since a body saved to a file is not held for the
    // screen.
    QTest::newRow("not packed, past the limit")
        << QStringList{"<url>/hello.txt"} << qint64(5) << "hello\nworld" << QByteArray();
    QTest::newRow("packed, saved past the limit")
        << QStringList{"-o", "out", "<url>/packed"} << qint64(5) << "" << QByteArray("unpacked text");
    // The default limit is written in the message as 32 MiB, while the small one above is written
    // in bytes, so this row also checks how the limit is put into words.
    QTest::newRow("packed, past the default limit")
        << QStringList{"<url>/past-limit"} << shown_limit
        << "curl: packed answer unpacks to more than 32 MiB; use -o to save it to a file" << QByteArray();
}

// Whatever the packing, the body held for the screen stays within the
// limit: past it the transfer ends with a message naming the limit.
void TestCurlWget::curl_bounds_a_packed_body_it_shows()
{
    QFETCH(QStringList, words);
    QFETCH(qint64, limit);
    QFETCH(QString, screen);
    QFETCH(QByteArray, saved);

    TempTree tree;
    HttpTestServer server;
    serve_fixtures(server);
    // The large packed body is added for the single row that asks for it, which spares the other
    // rows from building it.
    if (limit == curl_command::SHOWN_PACKED_BODY_LIMIT)
        server.set_answer("/past-limit",
                          Answer{200, packed_past_the_limit(), {"Content-Encoding: gzip"}, false, "text/plain"});
    RecordingSession session(tree.root());
    // The time limit is passed at its default merely because the body limit is the second
    // argument.
    CurlCommand curl(http_transfer::NETWORK_TIME_LIMIT_MS, limit);
    curl.execute(session, with_url(words, server.base_url()));

    QCOMPARE(session.screen(), screen);
    // An empty column means the row saves nothing, and the file is then not looked for.
    if (!saved.isEmpty())
        QCOMPARE(tree.read_file("out"), saved);
}

void TestCurlWget::curl_writes_into_a_device_in_place()
{
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(QDir::tempPath());
    CurlCommand curl;
    // A download normally ends by giving a new file the old name. Done here, by a user with the
    // rights for it, that would turn the null device into a regular file for the whole system.
    curl.execute(session, {"-o", "/dev/null", server.base_url() + "/hello.txt"});

    QCOMPARE(session.screen(), QString());
    QVERIFY(!QFileInfo("/dev/null").isFile());
    // isFile() is also false for a path that is gone, so the check above needs this one beside it.
    QVERIFY(QFileInfo("/dev/null").exists());
}

void TestCurlWget::curl_keeps_the_permissions_of_a_replaced_file()
{
    TempTree tree(QList<TempTree::Entry>{{"old.txt", "previous"}});
    // With the common umask of 022 a newly made file would get 0644. The group's write bit in 0664
    // therefore shows that the mode was taken from the old file and not from the defaults.
    QVERIFY(::chmod(QFile::encodeName(tree.path("old.txt")).constData(), 0664) == 0);
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    CurlCommand curl;
    curl.execute(session, {"-o", "old.txt", server.base_url() + "/hello.txt"});

    QCOMPARE(tree.read_file("old.txt"), QByteArray("hello\nworld"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(tree.path("old.txt")).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0664));
}

void TestCurlWget::wget_downloads_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("version") << QStringList{"<url>/x", "--version"} << "wget (Quillbarrow Terminal) 0.1.0" << "" << QByteArray();
    QTest::newRow("help") << QStringList{"--help"}
                          << "Usage: wget [OPTION]... [URL]...\nThe non-interactive network downloader\n\nOptions:\n"
                             "  -O, --output-document=FILE   write documents to FILE\n"
                             "  --version                    output version information and exit\n"
                             "  --help                       display this help and exit"
                          << "" << QByteArray();
    // wget passes over options it does not know, so these two words leave it without an address
    // rather than with an error about them.
    QTest::newRow("missing URL") << QStringList{"-q", "-c"} << "wget: missing URL" << "" << QByteArray();
    QTest::newRow("-O at the end") << QStringList{"<url>/hello.txt", "-O"} << "wget: option requires an argument -- O" << ""
                                   << QByteArray();

    QTest::newRow("named after the URL")
        << QStringList{"<url>/hello.txt"}
        << "-- <url>/hello.txt\nSaving to: 'hello.txt'\nDownloaded: hello.txt (11 bytes)" << "hello.txt" << QByteArray("hello\nworld");
    QTest::newRow("replaces an existing file")
        << QStringList{"<url>/dir/", "-O", "old.txt"}
        << "-- <url>/dir/\nSaving to: 'old.txt'\nDownloaded: old.txt (5 bytes)" << "old.txt" << QByteArray("index");
    QTest::newRow("folder URL gives index.html")
        << QStringList{"<url>/dir/"} << "-- <url>/dir/\nSaving to: 'index.html'\nDownloaded: index.html (5 bytes)"
        << "index.html" << QByteArray("index");
    QTest::newRow("query cut")
        << QStringList{"<url>/file.txt?x=1"}
        << "-- <url>/file.txt?x=1\nSaving to: 'file.txt'\nDownloaded: file.txt (7 bytes)" << "file.txt" << QByteArray("queried");
    QTest::newRow("-O keeps folders, shown as typed")
        << QStringList{"-O", "sub/got.txt", "<url>/hello.txt"}
        << "-- <url>/hello.txt\nSaving to: 'sub/got.txt'\nDownloaded: sub/got.txt (11 bytes)" << "sub/got.txt"
        << QByteArray("hello\nworld");
    // The dash has no special meaning after -O: the body goes to a file called "-" and the usual
    // three lines are printed.
    QTest::newRow("-O - is a file")
        << QStringList{"-O", "-", "<url>/hello.txt"} << "-- <url>/hello.txt\nSaving to: '-'\nDownloaded: - (11 bytes)" << "-"
        << QByteArray("hello\nworld");
    // The value starts after the first "=" and may hold more of them, so "a=b" is the file name.
    QTest::newRow("--output-document= with a =")
        << QStringList{"--output-document=a=b", "<url>/hello.txt"}
        << "-- <url>/hello.txt\nSaving to: 'a=b'\nDownloaded: a=b (11 bytes)" << "a=b" << QByteArray("hello\nworld");
    // The empty value undoes the earlier "-O x": the name is taken from the address again, and no
    // file "x" may appear in the listing.
    QTest::newRow("empty --output-document= uses the URL")
        << QStringList{"-O", "x", "--output-document=", "<url>/hello.txt"}
        << "-- <url>/hello.txt\nSaving to: 'hello.txt'\nDownloaded: hello.txt (11 bytes)" << "hello.txt" << QByteArray("hello\nworld");
    // Without "=" the long option takes no value. The word after it is then an address like the
    // first one, and the last address given is the one fetched.
    QTest::newRow("--output-document alone is ignored, next word is the URL")
        << QStringList{"<url>/dir/", "--output-document", "<url>/hello.txt"}
        << "-- <url>/hello.txt\nSaving to: 'hello.txt'\nDownloaded: hello.txt (11 bytes)" << "hello.txt" << QByteArray("hello\nworld");
    QTest::newRow("empty body")
        << QStringList{"<url>/empty"} << "-- <url>/empty\nSaving to: 'empty'\nDownloaded: empty (0 bytes)" << "empty" << QByteArray();
    // The count in the last line is what went into the file, 13 bytes after unpacking, not what
    // came over the network.
    QTest::newRow("gzip saved decoded")
        << QStringList{"<url>/packed"} << "-- <url>/packed\nSaving to: 'packed'\nDownloaded: packed (13 bytes)" << "packed"
        << QByteArray("unpacked text");
    QTest::newRow("highly packed gzip saved whole")
        << QStringList{"<url>/big.json"} << "-- <url>/big.json\nSaving to: 'big.json'\nDownloaded: big.json (20971520 bytes)"
        << "big.json" << big_json();
    // The name comes from the address that was typed, so the text of hello.txt is saved as "old".
    QTest::newRow("redirect followed")
        << QStringList{"<url>/old"} << "-- <url>/old\nSaving to: 'old'\nDownloaded: old (11 bytes)" << "old"
        << QByteArray("hello\nworld");
    QTest::newRow("remote ~ name stays in the folder")
        << QStringList{"<url>/~name"} << "-- <url>/~name\nSaving to: '~name'\nDownloaded: ~name (5 bytes)" << "~name"
        << QByteArray("tilde");
}

void TestCurlWget::wget_downloads()
{
    QFETCH(QStringList, words);
    QFETCH(QString, screen);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    TempTree tree({{"sub/", {}}, {"old.txt", "previous"}});
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    WgetCommand wget;
    wget.execute(session, with_url(words, server.base_url()));

    QCOMPARE(session.screen(), QString(screen).replace("<url>", server.base_url()));
    // Starts from what was planted and adds the row's file unless it is old.txt, which is already
    // there. The comparison is then exact: an extra file, such as a leftover temporary one, fails
    // it. The sort is needed because the file was added at the end while the listing is compared
    // in order.
    QStringList expected{"old.txt", "sub/"};
    if (!file.isEmpty()) {
        QCOMPARE(tree.read_file(file), content);
        if (!expected.contains(file))
            expected.append(file);
    }
    expected.sort();
    QCOMPARE(tree.listing(), expected);
    // Unless the row downloads onto old.txt, that file must not have been touched.
    if (file != QLatin1String("old.txt"))
        QCOMPARE(tree.read_file("old.txt"), QByteArray("previous"));
}

void TestCurlWget::wget_failures_leave_no_file_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("last_line");
    // The name taken from this address is "missing", the file planted by the test, so the row
    // shows that an error status keeps an existing file. Rows with other names show that no new
    // one is made.
    QTest::newRow("404") << "<url>/missing" << "wget: error: 404 Client Error: Not Found for url: <url>/missing";
    QTest::newRow("500") << "<url>/broken" << "wget: error: 500 Server Error: Internal Server Error for url: <url>/broken";
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/f").arg(closed_port()) << "wget: error: Connection refused";
    QTest::newRow("no answer") << "<url>/silent" << "wget: error: no answer within 0.3 seconds: timed out";
    QTest::newRow("body cut short, file kept whole") << "<url>/cut/missing" << "wget: error: Connection closed";
    QTest::newRow("body that does not unpack")
        << "<url>/bad-gzip" << "wget: error: Decompression failed: damaged gzip data";
}

void TestCurlWget::wget_failures_leave_no_file()
{
    QFETCH(QString, url);
    QFETCH(QString, last_line);

    TempTree tree(QList<TempTree::Entry>{{"missing", "keep me"}});
    HttpTestServer server;
    serve_fixtures(server);
    server.set_answer("/silent", Answer{200, {}, {}, true});
    RecordingSession session(tree.root());
    // A short wait only where the wait itself is tested.
    WgetCommand wget(url.contains(QLatin1String("silent")) ? 300 : http_transfer::NETWORK_TIME_LIMIT_MS);
    const QString target = QString(url).replace("<url>", server.base_url());
    wget.execute(session, {target});

    // Needed for the second line of the screen, since the rows give addresses and no names.
    // remote_name has its own table above, so a mistake in it would show there.
    const QString name = http_transfer::remote_name(target);
    // The list is compared whole: the address, the target and then the error, with no "Downloaded"
    // line between or after them.
    QCOMPARE(session.captured(), (QStringList{"-- " + target, "Saving to: '" + name + "'",
                                              QString(last_line).replace("<url>", server.base_url())}));
    QCOMPARE(tree.listing(), QStringList{"missing"});
    QCOMPARE(tree.read_file("missing"), QByteArray("keep me"));
}

// While the new content arrives, the file that will replace a private one
// is private too; it takes the old file's mode once complete.
void TestCurlWget::download_over_a_private_file_stays_private_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("curl -o") << "curl" << QStringList{"-o", "secret.txt", "<url>/hello.txt"};
    QTest::newRow("wget -O") << "wget" << QStringList{"-O", "secret.txt", "<url>/hello.txt"};
}

void TestCurlWget::download_over_a_private_file_stays_private()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);

    TempTree tree(QList<TempTree::Entry>{{"secret.txt", "old secret"}});
    QCOMPARE(::chmod(QFile::encodeName(tree.path("secret.txt")).constData(), 0600), 0);
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    // Declared outside the block so that it outlives the override that refers to it and still
    // holds the recorded modes when they are compared.
    TemporaryFileModes file_system;
    // The umask is fixed so that the result does not depend on who runs the test. Under 022 a file
    // made without special care would be 0644, so a recorded 0600 comes from the mode the command
    // asked for. The umask belongs to the whole process, hence the restore before the first check
    // that could return.
    const mode_t old_mask = ::umask(022);
    {
        const platform::ScopedOverride<fsops::FileSystem> seam(file_system);
        run_download(command, session, words, server.base_url());
    }
    ::umask(old_mask);

    // The recorded mode is the one at creation. Checking just the finished file would miss a time
    // during which other users could read the content as it came in.
    QCOMPARE(file_system.modes, QList<mode_t>{0600});
    QCOMPARE(tree.read_file("secret.txt"), QByteArray("hello\nworld"));
    QCOMPARE(fs_fixture::mode_of(tree.path("secret.txt")), 0600u);
}

// As opening it for writing would be, replacing a file the user may not
// write is refused, and the file stays as it was.
void TestCurlWget::download_refuses_a_file_the_user_may_not_write_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("screen");
    // The reason is taken from strerror, as the system words it, so the row does not depend on the
    // language of the messages.
    const QString refused = QStringLiteral("cannot write '<path>': ") + QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("curl -o") << "curl" << QStringList{"-o", "ro.txt", "<url>/hello.txt"} << "curl: " + refused;
    QTest::newRow("wget -O") << "wget" << QStringList{"-O", "ro.txt", "<url>/hello.txt"}
                             << "-- <url>/hello.txt\nSaving to: 'ro.txt'\nwget: error: " + refused;
}

void TestCurlWget::download_refuses_a_file_the_user_may_not_write()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(QString, screen);
    // Root may write any file: the refusal is seen acting as another user.
    const TestUser& user = m_users[0];
    REQUIRE_TEST_USER(user);

    TempTree tree(QList<TempTree::Entry>{{"work/ro.txt", "kept"}});
    // The acting user has to pass through the root of the tree to reach "work", which takes search
    // permission for others on it.
    QCOMPARE(::chmod(QFile::encodeName(tree.root()).constData(), 0755), 0);
    // The user gets the folder as well as the file, so renaming a new file over the old one would
    // succeed. The file's own mode 0444 is thus the sole obstacle, and the command must respect it
    // by itself.
    user.give(tree.path("work"));
    user.give(tree.path("work/ro.txt"));
    QCOMPARE(::chmod(QFile::encodeName(tree.path("work/ro.txt")).constData(), 0444), 0);
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.path("work"));
    {
        // Lasts for the download alone. Planting the files and handing them over happens before
        // it, as the test's own user.
        const ActingAs acting(user);
        run_download(command, session, words, server.base_url());
    }

    QCOMPARE(session.screen(),
             QString(screen).replace("<url>", server.base_url()).replace("<path>", tree.path("work/ro.txt")));
    QCOMPARE(tree.read_file("work/ro.txt"), QByteArray("kept"));
    QCOMPARE(fs_fixture::mode_of(tree.path("work/ro.txt")), 0444u);
    QCOMPARE(tree.listing(), (QStringList{"work/", "work/ro.txt"}));
}

void TestCurlWget::a_download_that_cannot_be_written_leaves_the_file_as_it_was_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("failure");
    // Two rows per kind of failure, one for each command. The body is /blob because its size is
    // known to the byte, which the limit in the test depends on.
    for (const QString& failure : {WriteEndFailure::DISK_FULL, WriteEndFailure::CLOSE_FAILS}) {
        QTest::addRow("curl, %s", qPrintable(failure)) << "curl" << QStringList{"-o", "old.txt", "<url>/blob"} << failure;
        QTest::addRow("wget, %s", qPrintable(failure)) << "wget" << QStringList{"-O", "old.txt", "<url>/blob"} << failure;
    }
}

// The body takes the file's name only once every write and the close went
// through: a disk that fills up in the last byte, or a close that fails,
// leaves the old file and nothing beside it, and says why.
void TestCurlWget::a_download_that_cannot_be_written_leaves_the_file_as_it_was()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(QString, failure);

    TempTree tree(QList<TempTree::Entry>{{"old.txt", "previous"}});
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    {
        // The limit is one byte less than the 20000 of /blob, so with a full disk the failure
        // comes at the very end, when nearly all of the body has been written.
        const WriteEndFailure failing(failure, 20000 - 1, tree.root() + "/");
        run_download(command, session, words, server.base_url());
    }
    // last() must not be called on an empty list; without any text the check below fails with an
    // ordinary message instead. The end of the line is compared because the two commands put
    // different prefixes in front of it.
    const QString last_line = session.captured().isEmpty() ? QString() : session.captured().last();
    QVERIFY2(last_line.endsWith("cannot write '" + tree.path("old.txt") + "': " + WriteEndFailure::reason(failure)),
             qPrintable(session.screen()));
    QCOMPARE(tree.read_file("old.txt"), QByteArray("previous"));
    QCOMPARE(tree.listing(), QStringList{"old.txt"});
}

void TestCurlWget::download_keeps_what_the_file_carries_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("bind_mounted");
    QTest::newRow("curl -o") << "curl" << QStringList{"-o", "f.txt", "<url>/hello.txt"} << false;
    QTest::newRow("wget -O") << "wget" << QStringList{"-O", "f.txt", "<url>/hello.txt"} << false;
    QTest::newRow("curl -o, bind-mounted file") << "curl" << QStringList{"-o", "f.txt", "<url>/hello.txt"} << true;
    QTest::newRow("wget -O, bind-mounted file") << "wget" << QStringList{"-O", "f.txt", "<url>/hello.txt"} << true;
}

// The file a download replaces keeps its ACL, attributes and mode; a file
// mounted on its own name, which no new file can take, is written in place
// once the whole body is in.
void TestCurlWget::download_keeps_what_the_file_carries()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(bool, bind_mounted);

    // mounted.txt lies outside the session's folder and serves the bind-mounted rows alone, where
    // it is mounted over work/f.txt. It is planted in every row, so the final listing is the same
    // for all of them.
    TempTree tree(QList<TempTree::Entry>{{"work/f.txt", "previous"}, {"mounted.txt", "previous"}});
    CarriedFile carried(tree.path(bind_mounted ? "mounted.txt" : "work/f.txt"),
                        bind_mounted ? tree.path("work/f.txt") : QString());
    // Not each machine lets a test set attributes or mount a file, so the row is skipped with the
    // reason given.
    if (carried.unusable())
        QSKIP(qPrintable(*carried.unusable()));
    // Makes sure there is an ACL to lose: without it the later comparison could pass although the
    // command had dropped nothing and kept nothing.
    QVERIFY(carried.has_acl());
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.path("work"));
    run_download(command, session, words, server.base_url());

    QVERIFY2(!session.screen().contains("cannot write"), qPrintable(session.screen()));
    QCOMPARE(tree.read_file("work/f.txt"), QByteArray("hello\nworld"));
    // Checked while the mount is still in place, so in those rows the name leads to the mounted
    // file, as it did for the command.
    QVERIFY(carried.carried_by(tree.path("work/f.txt")));
    // Once unmounted, mounted.txt is read under its own name. Finding the new body there shows
    // that the download went through the mount into that file.
    carried.unmount();
    if (bind_mounted)
        QCOMPARE(tree.read_file("mounted.txt"), QByteArray("hello\nworld"));
    QCOMPARE(tree.listing(), (QStringList{"mounted.txt", "work/", "work/f.txt"}));
}

void TestCurlWget::download_leaves_nothing_beside_the_file_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("curl -o") << "curl" << QStringList{"-o", "old.txt", "<url>/blob"} << true;
    QTest::newRow("wget -O") << "wget" << QStringList{"-O", "old.txt", "<url>/blob"} << true;
    QTest::newRow("curl -o, without unnamed files") << "curl" << QStringList{"-o", "old.txt", "<url>/blob"} << false;
    QTest::newRow("wget -O, without unnamed files") << "wget" << QStringList{"-O", "old.txt", "<url>/blob"} << false;
}

// While the body comes in nothing stands beside the file, so a kill leaves
// the file as it was; where the file system cannot make a file without a
// name, a hidden temporary one stands there meanwhile.
void TestCurlWget::download_leaves_nothing_beside_the_file()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(bool, unnamed);

    TempTree tree(QList<TempTree::Entry>{{"old.txt", "previous"}});
    HttpTestServer server;
    serve_fixtures(server);
    RecordingSession session(tree.root());
    // Stays empty if no listing was taken, so the check after the block can tell "nothing stood
    // there" from "nobody looked".
    std::optional<QStringList> halfway;
    {
        const ListingWhileWriting listing(tree.root(), unnamed ? ListingWhileWriting::UnnamedFiles::Made
                                                               : ListingWhileWriting::UnnamedFiles::NotMade);
        run_download(command, session, words, server.base_url());
        // Read before the block ends, because the object that took the listing is gone after it.
        halfway = listing.names();
    }
    QVERIFY(halfway);
    if (unnamed) {
        QCOMPARE(*halfway, QStringList{"old.txt"});
    } else {
        // The old file and one temporary file. The temporary name starts with a dot, which sorts
        // before "o", so it is the first of the two.
        QCOMPARE(halfway->size(), 2);
        QVERIFY2(halfway->first().startsWith(".old.txt.part-"), qPrintable(halfway->join(' ')));
    }
    QCOMPARE(tree.read_file("old.txt"), QByteArray(20000, 'x'));
    QCOMPARE(tree.listing(), QStringList{"old.txt"});
}

void TestCurlWget::download_refuses_a_special_file_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("screen");
    const QString refused = QStringLiteral("cannot write '<path>': Not a regular file");
    // Three kinds times two commands. Just the null device is accepted: curl is then silent and
    // wget reports the full 1048576 bytes, although nothing is kept.
    for (const special_node::Kind kind :
         {special_node::Kind::NamedPipe, special_node::Kind::OtherDevice, special_node::Kind::NullDevice}) {
        const bool taken = kind == special_node::Kind::NullDevice;
        QTest::addRow("curl -o, %s", special_node::name_of(kind))
            << "curl" << QStringList{"-o", "node", "<url>/large"} << int(kind) << (taken ? "" : "curl: " + refused);
        QTest::addRow("wget -O, %s", special_node::name_of(kind))
            << "wget" << QStringList{"-O", "node", "<url>/large"} << int(kind)
            << "-- <url>/large\nSaving to: 'node'\n"
                + (taken ? QStringLiteral("Downloaded: node (1048576 bytes)") : "wget: error: " + refused);
    }
}

// Only the null device takes a download as it comes. A pipe whose reader
// reads nothing would hold the window's thread in a write for ever, and
// another device may never drain: both are refused at once and stay the
// very nodes they were.
void TestCurlWget::download_refuses_a_special_file()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(int, kind);
    QFETCH(QString, screen);

    TempTree tree;
    // Making device nodes takes rights the test may not have, so the row is skipped where that
    // fails.
    if (!special_node::make(tree.path("node"), special_node::Kind(kind)))
        QSKIP("special files cannot be made here");
    const auto before = special_node::identity_of(tree.path("node"));
    // A reader that never reads: more than the pipe holds blocks its writer.
    platform::UniqueFd reader;
    // Without O_NONBLOCK this open would itself wait for a writer. With the reader in place, a
    // writer could open the pipe without waiting and would block later, once the pipe is full.
    if (special_node::Kind(kind) == special_node::Kind::NamedPipe)
        reader = platform::UniqueFd(::open(QFile::encodeName(tree.path("node")).constData(), O_RDONLY | O_NONBLOCK));
    HttpTestServer server;
    // One MiB is well above the 64 KiB a Linux pipe holds by default, so writing the body into the
    // pipe could not finish while nobody reads.
    server.set_answer("/large", Answer{200, QByteArray(1 << 20, 'x'), {}, false, "text/plain"});
    RecordingSession session(tree.root());
    {
        // A command that does block would stop the test program for good; the guard limits that to
        // ten seconds and has the row's name to report.
        const HangGuard guard(QTest::currentDataTag(), std::chrono::seconds(10));
        run_download(command, session, words, server.base_url());
    }

    QCOMPARE(session.screen(), QString(screen).replace("<url>", server.base_url()).replace("<path>", tree.path("node")));
    QVERIFY(special_node::identity_of(tree.path("node")) == before);
    if (reader.valid()) {
        // Nothing written, and no writer left holding the pipe.
        char byte = 0;
        // A result of 0 means end of file: the pipe is empty and no writer has it open. A byte
        // written would give 1, and a writer still holding the pipe would give -1, since the
        // descriptor does not block.
        QCOMPARE(::read(reader.get(), &byte, 1), ssize_t(0));
    }
    QCOMPARE(tree.listing(), QStringList{"node"});
}

void TestCurlWget::download_in_place_holds_little_memory_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<qint64>("body");
    QTest::addColumn<qint64>("planted");
    // Both columns are in MiB. The first row has a long body and a tiny old file, the second a
    // tiny body and a large old file, so each tests one of the two things that could be held in
    // memory.
    QTest::newRow("curl -o, a long body") << "curl -o f" << qint64(128) << qint64(0);
    QTest::newRow("wget -O, a large sparse file at the name") << "wget -O f" << qint64(0) << qint64(512);
}

// Written in place (the user may write the file but not its folder), a
// download takes no more memory than one that replaces its file: the body
// waits in a scratch file, not in memory, and the old file, however large,
// is never read whole. Measured in the program itself, run as that user,
// beside the same download into a folder the user may write.
void TestCurlWget::download_in_place_holds_little_memory()
{
    QFETCH(QString, command);
    QFETCH(qint64, body);
    QFETCH(qint64, planted);
    const TestUser& user = m_users[0];
    REQUIRE_TEST_USER(user);

    constexpr qint64 MIB = qint64(1) << 20;
    // A body of 0 in the table becomes 12 bytes, enough for the test to read four at the start and
    // four at the end.
    const qint64 body_size = body > 0 ? body * MIB : 12;
    TempTree tree({{"own/f", "old"}, {"in/f", "old"}});
    QCOMPARE(::chmod(QFile::encodeName(tree.root()).constData(), 0755), 0);
    user.give(tree.path("own"));
    // The user gets both files but, of the two folders, just "own". In "in" no new file can be
    // made beside the old one, so the download there has to be written in place.
    for (const QString& file : {tree.path("own/f"), tree.path("in/f")}) {
        user.give(file);
        // Growing the file with truncate leaves a hole, so 512 MiB take up next to no disk space,
        // while a program that read the file whole would still need memory for all of it.
        if (planted > 0)
            QCOMPARE(::truncate(QFile::encodeName(file).constData(), planted * MIB), 0);
    }
    // The inode number is compared after the download: a file put in the old one's place would
    // have another.
    const ino_t inode = fs_fixture::status_of(tree.path("in/f")).st_ino;
    StreamServer server(body_size, 'x', "application/octet-stream");
    const QStringList line{command + ' ' + server.url("/f")};

    // This run sets the measure. Both runs use the same home, user, command line and server, so
    // the folder is what sets them apart.
    const MeasuredTermrun replaced = measured_termrun_as(user, tree.path("home"), tree.path("own"), line);
    const MeasuredTermrun in_place = measured_termrun_as(user, tree.path("home"), tree.path("in"), line);

    // A peak of zero would mean that nothing was measured. The comparison at the end allows 32 MiB
    // of difference, well below the 128 MiB of the body and the 512 MiB of the planted file, so
    // holding either in memory exceeds it.
    QVERIFY2(replaced.peak_kib > 0 && in_place.peak_kib > 0, qPrintable(in_place.output));
    QCOMPARE(in_place.output, replaced.output);
    QVERIFY2(!in_place.output.contains("error") && !in_place.output.startsWith("curl:"), qPrintable(in_place.output));
    QCOMPARE(QFileInfo(tree.path("in/f")).size(), body_size);
    QCOMPARE(fs_fixture::status_of(tree.path("in/f")).st_ino, inode);
    QFile written(tree.path("in/f"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.read(4), QByteArray(4, 'x'));
    QVERIFY(written.seek(body_size - 4));
    // Eight bytes are asked for and four come back, because the file must end there. In the second
    // row this shows that the 512 MiB of the old file were cut off after the short body was
    // written.
    QCOMPARE(written.read(8), QByteArray(4, 'x'));
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back for a while, so its peaks
    // tell how much was freed, not how much was held.
    QVERIFY2(in_place.peak_kib < replaced.peak_kib + 32 * 1024,
             qPrintable(QStringLiteral("in place %1 KiB, replaced %2 KiB").arg(in_place.peak_kib).arg(replaced.peak_kib)));
#endif
}

void TestCurlWget::running_out_of_memory_ends_only_the_command_data()
{
    QTest::addColumn<qint64>("body");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<QString>("screen");
    // The second line is printed by the pwd that follows curl, so it shows that the session went
    // on after the error.
    const QString out_of_memory = QStringLiteral("Error executing curl: Out of memory\n<root>\n");
    // Both columns are in MiB. 100 in 700 leaves room to hold the body but not to show it, 512 in
    // 384 cannot even be held, and 4 in 384 is shown whole.
    QTest::newRow("a one-line body the screen has no room for") << qint64(100) << qint64(700) << out_of_memory;
    QTest::newRow("a one-line body beyond the memory left") << qint64(512) << qint64(384) << out_of_memory;
    QTest::newRow("a one-line body within it") << qint64(4) << qint64(384) << QString(4 << 20, 'x') + "\n<root>\n";
}

// A text body too large for the memory left, whether to hold or to show,
// ends curl with the session's error line, and the next command runs; one
// that fits is shown. Memory runs out in termrun, which may take its idle
// size and `room` MiB more (RLIMIT_AS); its screen keeps every line.
void TestCurlWget::running_out_of_memory_ends_only_the_command()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer takes more address space than the limit leaves");
#endif
    QFETCH(qint64, body);
    QFETCH(qint64, room);
    QFETCH(QString, screen);

    TempTree tree;
    // A first run without a limit finds out how much address space the program takes by itself.
    // That depends on the libraries loaded, so a fixed number would not carry over from one
    // machine to another.
    const TermrunResult idle = run_termrun({"-C", tree.root(), "-n", "cat /proc/self/status"});
    const QRegularExpressionMatch peak = QRegularExpression("VmPeak:\\s*(\\d+) kB").match(idle.output);
    QVERIFY2(peak.hasMatch(), qPrintable(idle.output + idle.errors));
    StartedWith limited;
    // VmPeak is in KiB and room in MiB, while the limit is in bytes. A peak of 100000 kB with a
    // room of 384 gives (100000 + 393216) * 1024 = 505053184 bytes.
    limited.memory_limit = (peak.captured(1).toLongLong() + room * 1024) * 1024;
    // The body is letters without a line break, so it is a single line and cannot be shown in
    // smaller pieces line by line.
    StreamServer server(body << 20, 'x', "text/plain");
    const TermrunResult run =
        run_termrun(limited, {"-C", tree.root(), "-n", "curl " + server.url("/big"), "pwd"});

    // Checked before the output, because a program ended by the failed allocation would not exit
    // normally with 0. The error text is cut to its last 500 characters to keep the report
    // readable.
    QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.errors.right(500)));
    QCOMPARE(run.output, QString(screen).replace("<root>", tree.root()));
}

void TestCurlWget::https_verifies_data()
{
    QTest::addColumn<bool>("trust_ca");
    QTest::addColumn<QByteArray>("certificate");
    QTest::addColumn<QString>("screen_start");
    // The first row is the one that succeeds, and each of the others changes one thing: the second
    // leaves the issuer untrusted, the third keeps it trusted but offers a certificate for another
    // name. Each refusal therefore has one cause.
    QTest::newRow("trusted, right address") << true << QByteArray(test_certificates::FOR_LOOPBACK) << "hello";
    QTest::newRow("unknown issuer") << false << QByteArray(test_certificates::FOR_LOOPBACK) << "curl: SSL handshake failed";
    QTest::newRow("trusted, other host name") << true << QByteArray(test_certificates::FOR_OTHER_HOST)
                                              << "curl: SSL handshake failed";
}

void TestCurlWget::https_verifies()
{
    QFETCH(bool, trust_ca);
    QFETCH(QByteArray, certificate);
    QFETCH(QString, screen_start);
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");

    // Made before the test's CA is added to the defaults, so the server's settings are the same in
    // all rows.
    QSslConfiguration server_tls = QSslConfiguration::defaultConfiguration();
    server_tls.setLocalCertificate(QSslCertificate(certificate));
    server_tls.setPrivateKey(QSslKey(QByteArray(test_certificates::SERVER_KEY), QSsl::Rsa));
    // The server does not ask the client for a certificate; the checking under test is the
    // client's.
    server_tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    HttpTestServer server(server_tls);
    server.set_answer("/hello.txt", Answer{200, "hello", {}, false, "text/plain"});

    // The command has no parameter for trusted issuers here, so the CA goes in through the
    // process-wide defaults. They are kept to be put back afterwards, or later connections would
    // trust the test's CA too.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    if (trust_ca) {
        QSslConfiguration client = saved;
        client.addCaCertificate(QSslCertificate(QByteArray(test_certificates::CA)));
        QSslConfiguration::setDefaultConfiguration(client);
    }
    RecordingSession session(QDir::tempPath());
    CurlCommand curl(5000);
    curl.execute(session, {server.base_url() + "/hello.txt"});
    // Stands before the check on purpose: a failing QVERIFY2 returns at once, and the changed
    // defaults would stay in force for the rows that follow.
    QSslConfiguration::setDefaultConfiguration(saved);

    QVERIFY2(session.screen().startsWith(screen_start), qPrintable(session.screen()));
}

DIRSCOPE_TEST_MAIN(TestCurlWget)
#include "tst_curl_wget.moc"
