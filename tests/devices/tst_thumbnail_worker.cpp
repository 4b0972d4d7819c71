/*
 * Worker results are checked against pictures built in memory, so what each preview should look
 * like is known in advance. Helpers produce the encoded bytes, a temporary tree holds them as
 * files, and requests name those files by path. RunningWorker ties a worker to a recorder of its
 * signal, which carries the requested path first and the picture second. The tests read that
 * record to check size, colours, order and number of results, and use the captured log where a
 * request should produce no picture.
 */
#include "devices/thumbnail_worker.h"
#include "log_capture.h"
#include "one_bit_png.h"
#include "received_signals.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

namespace {

// Left half red, right half blue, so orientation and proportions both show.
QImage two_colour_image(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    // Integer division gives an odd width's spare column to the blue half; 40 columns split evenly
    // into 20 and 20.
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

// The buffer writes straight into the byte array, and the format has to be passed because there is
// no file name to take it from. A format that cannot be written ends the whole run, so a test row
// never goes ahead with empty bytes.
QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot write a %s test image: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

// High byte first, as both PNG and the "MM" form of TIFF store numbers: 0x0112 becomes the bytes
// 01 12.
void append_be16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8)).append(char(value & 0xFF));
}

void append_be32(QByteArray& out, quint32 value)
{
    append_be16(out, quint16(value >> 16));
    append_be16(out, quint16(value & 0xFFFF));
}

// A JPEG whose EXIF block says how the picture is to be turned for display.
QByteArray jpeg_with_orientation(const QImage& image, quint16 orientation)
{
    // The explicit length is needed because the literal contains a zero byte. These four bytes
    // plus the four-byte offset make 8, which is why the directory starts at offset 8.
    QByteArray tiff("MM\0*", 4);
    append_be32(tiff, 8);       // offset of the first directory
    append_be16(tiff, 1);       // one entry
    append_be16(tiff, 0x0112);  // Orientation
    append_be16(tiff, 3);       // SHORT
    append_be32(tiff, 1);       // one value
    append_be16(tiff, orientation);
    // The value field is four bytes wide and a SHORT fills just the first two, so this pads it:
    // orientation 6 is stored as 00 06 00 00.
    append_be16(tiff, 0);
    append_be32(tiff, 0);       // no further directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker before it. Here the TIFF part is 26
    // bytes and the Exif prefix 6, so the stored length is 32 + 2 = 34.
    append_be16(segment, quint16(payload.size() + 2));
    segment += payload;
    QByteArray jpeg = encode(image, "jpeg");
    jpeg.insert(2, segment); // right after the start-of-image marker
    return jpeg;
}

// Bitwise form of the CRC-32 that PNG chunks carry, starting from all ones and inverted at the
// end. It is slow but needs no table, which is enough for these small chunks.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // Subtracting the low bit from zero gives a mask of all ones when the bit is set and zero
        // otherwise, so the polynomial is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length covers the data alone, while the checksum covers type and data together. An empty
// chunk such as IEND therefore has length 0 and still gets a checksum over its four letters.
void append_png_chunk(QByteArray& png, const char* type, const QByteArray& data)
{
    append_be32(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png += typed;
    append_be32(png, crc32(typed));
}

// A well-formed PNG header announcing a picture far too large to decode.
QByteArray png_claiming(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    append_be32(header, width);
    append_be32(header, height);
    // These five bytes complete the 13-byte header after the two four-byte dimensions. The length
    // is given because some of them are zero.
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    append_png_chunk(png, "IHDR", header);
    // qCompress puts a four-byte size before the zlib stream, and IDAT must hold the stream alone,
    // so mid(4) drops it. The 4096 bytes inside are far fewer than the claimed dimensions would
    // need.
    append_png_chunk(png, "IDAT", qCompress(QByteArray(4096, '\0')).mid(4));
    append_png_chunk(png, "IEND", {});
    return png;
}

// A sound PNG whose compressed pixel data is then scrambled.
QByteArray damaged_png()
{
    QImage noise(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + y * 53) % 256));
    QByteArray png = encode(noise, "png");
    // Adding 4 steps over the chunk type to its first data byte.
    const qsizetype data = png.indexOf("IDAT") + 4;
    // The first eight data bytes stay intact, as do the last 20 bytes of the file, which include
    // the closing 12-byte IEND chunk. The header still announces 64 x 64, so the trouble appears
    // when the pixels are decoded. The chunk checksum is not recomputed.
    for (qsizetype i = data + 8; i < data + 200 && i < png.size() - 20; ++i)
        png[i] = char(png[i] ^ 0x5A);
    return png;
}

// A 2 x 1 GIF (Qt reads GIF but cannot write it): one red, one blue pixel.
QByteArray two_pixel_gif()
{
    return QByteArray("GIF89a\x02\x00\x01\x00\x80\x00\x00"
                      "\xff\x00\x00\x00\x00\xff"
                      ",\x00\x00\x00\x00\x02\x00\x01\x00\x00"
                      "\x02\x02\x44\x0a\x00;",
                      35);
}

// Two rectangles of half the width sit side by side, so the width should be even for them to cover
// the picture: 40 gives 0 to 20 and 20 to 40.
QByteArray svg(int width, int height)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
                          "<rect width='%3' height='%2' fill='#ff0000'/>"
                          "<rect x='%3' width='%3' height='%2' fill='#0000ff'/></svg>")
        .arg(width)
        .arg(height)
        .arg(width / 2)
        .toUtf8();
}

// The limits leave room for the colour shifts of lossy formats and scaling. An even mix of red and
// blue, about 128 each, fails both this test and its counterpart for blue.
bool is_reddish(QRgb pixel)
{
    return qRed(pixel) > 200 && qBlue(pixel) < 80;
}

bool is_bluish(QRgb pixel)
{
    return qBlue(pixel) > 200 && qRed(pixel) < 80;
}

// A started worker and a spy on its results.
struct RunningWorker {
    // Member order matters: the spy connects to an already built worker, and the constructor body
    // starts the thread after that, so no result can come before the spy listens.
    ThumbnailWorker worker;
    ReceivedSignals spy{&worker, &ThumbnailWorker::thumbnail_loaded};
    RunningWorker() { worker.start(); }

    QImage image(int i) const { return spy.at(i).at(1).value<QImage>(); }
};

} // namespace

class TestThumbnailWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In every row the longer side becomes 128 and the other follows in proportion: 40 x 20 is
    // enlarged by 3.2 to 128 x 64, and 400 x 200 is reduced to the same size.
    void previews_keep_proportions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("preview");
        const QImage wide = two_colour_image(40, 20);
        QTest::newRow("png") << "p.png" << encode(wide, "png") << QSize(128, 64);
        QTest::newRow("jpeg") << "p.jpg" << encode(wide, "jpeg") << QSize(128, 64);
        QTest::newRow("bmp") << "p.bmp" << encode(wide, "bmp") << QSize(128, 64);
        QTest::newRow("ico") << "p.ico" << encode(wide, "ico") << QSize(128, 64);
        QTest::newRow("tiff") << "p.tiff" << encode(wide, "tiff") << QSize(128, 64);
        QTest::newRow("webp") << "p.webp" << encode(wide, "webp") << QSize(128, 64);
        QTest::newRow("svg") << "p.svg" << svg(40, 20) << QSize(128, 64);
        QTest::newRow("gif") << "p.gif" << two_pixel_gif() << QSize(128, 64);
        QTest::newRow("large photo shrinks") << "l.png" << encode(two_colour_image(400, 200), "png") << QSize(128, 64);
        QTest::newRow("tall picture") << "t.png" << encode(two_colour_image(200, 400), "png") << QSize(64, 128);
        QTest::newRow("small icon grows") << "i.png" << encode(two_colour_image(16, 16), "png") << QSize(128, 128);
        // In proportion the height would be 2 * 128 / 1000 = 0.256, which rounds to nothing, so it
        // has to be held at 1.
        QTest::newRow("thin strip keeps a pixel") << "s.png" << encode(two_colour_image(1000, 2), "png") << QSize(128, 1);
        QTest::newRow("1-bit palette png")
            << "m.png" << one_bit_png(two_colour_image(400, 200), qRgb(255, 0, 0), qRgb(0, 0, 255)) << QSize(128, 64);
        QTest::newRow("small 1-bit palette png grows")
            << "n.png" << one_bit_png(two_colour_image(16, 16), qRgb(255, 0, 0), qRgb(0, 0, 255)) << QSize(128, 128);
    }
    void previews_keep_proportions()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, preview);
        TempTree tree({{name, bytes}});
        RunningWorker run;
        run.worker.request_thumbnail(tree.path(name));
        QVERIFY(run.spy.wait());
        QCOMPARE(run.spy.at(0).at(0).toString(), tree.path(name));
        const QImage image = run.image(0);
        QCOMPARE(image.size(), preview);
        // For the one-pixel-high strip the size is the whole check.
        if (preview.height() > 1) {
            // Every pixel away from the middle keeps its half's colour.
            const int width = preview.width();
            for (int y = 0; y < preview.height(); ++y) {
                for (int x = 0; x < width; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    // At width 128, columns 0 to 31 must be red and 96 to 127 blue. The columns
                    // between are left out because scaling blends the seam; in the GIF row the two
                    // source pixels have their centres at 32 and 96, so the blend can span that
                    // whole range.
                    if (x < width / 4)
                        QVERIFY2(is_reddish(pixel), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                    else if (x >= width * 3 / 4)
                        QVERIFY2(is_bluish(pixel), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                }
            }
        }
    }

    void stored_orientation_is_applied()
    {
        // Stored 200 x 100 with red on the left; orientation 6 turns it a
        // quarter clockwise for display, so red ends up on top.
        TempTree tree({{"turned.jpg", jpeg_with_orientation(two_colour_image(200, 100), 6)}});
        RunningWorker run;
        run.worker.request_thumbnail(tree.path("turned.jpg"));
        QVERIFY(run.spy.wait());
        const QImage image = run.image(0);
        // Turned upright the picture is 100 x 200, which scales to 64 x 128. Ignoring the
        // orientation would give 128 x 64, and turning it the other way would swap the two colours
        // checked next.
        QCOMPARE(image.size(), QSize(64, 128));
        QVERIFY(is_reddish(image.pixel(32, 16)));
        QVERIFY(is_bluish(image.pixel(32, 112)));
    }

    // An empty warning means that nothing at WARNING or ERROR level may be logged. The two such
    // rows lack the PNG signature; the other three begin with it and must log exactly one record
    // with the given start.
    void unreadable_files_give_no_preview_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("warning");
        QTest::newRow("text named png") << QByteArray("just some text\n") << "";
        QTest::newRow("empty file") << QByteArray() << "";
        QTest::newRow("damaged pixel data") << damaged_png() << "WARNING: Thumbnail image is null for %1. Error: ";
        QTest::newRow("announces a huge picture") << png_claiming(100000, 100000)
                                                  << "WARNING: Thumbnail image is null for %1. Error: ";
        // Twenty bytes are the signature (8), the chunk length and type (8) and the width (4), so
        // the cut falls before the height.
        QTest::newRow("truncated header") << encode(two_colour_image(40, 20), "png").left(20)
                                          << "WARNING: Thumbnail image is null for %1. Error: ";
    }
    void unreadable_files_give_no_preview()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, warning);
        TempTree tree({{"bad.png", bytes}, {"good.png", encode(two_colour_image(4, 4), "png")}});
        LogCapture log;
        log.clear();
        RunningWorker run;
        run.worker.request_thumbnail(tree.path("bad.png"));
        run.worker.request_thumbnail(tree.path("missing.png"));
        // The worker goes on with the next request.
        run.worker.request_thumbnail(tree.path("good.png"));
        QVERIFY(run.spy.wait(10000));
        // With requests handled in order, the good picture arriving as the sole result shows that
        // the bad and the missing file were both passed over.
        QCOMPARE(run.spy.count(), 1);
        QCOMPARE(run.spy.at(0).at(0).toString(), tree.path("good.png"));
        // The missing file is covered here too: its request must not add a record in any row.
        QStringList warnings = log.lines().filter(QRegularExpression(QStringLiteral("^(WARNING|ERROR)")));
        if (warning.isEmpty()) {
            QCOMPARE(warnings, QStringList());
        } else {
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.at(0).startsWith(warning.arg(tree.path("bad.png"))), qPrintable(warnings.at(0)));
        }
    }

    void each_path_is_read_once_per_run()
    {
        TempTree tree({{"a.png", encode(two_colour_image(4, 4), "png")}});
        RunningWorker run;
        run.worker.request_thumbnail(tree.path("a.png"));
        run.worker.request_thumbnail(tree.path("a.png"));
        QVERIFY(run.spy.wait());
        run.worker.request_thumbnail(tree.path("a.png"));
        // The same file written another way is another request.
        const QString other_spelling = tree.root() + QStringLiteral("//a.png");
        run.worker.request_thumbnail(other_spelling);
        QTRY_COMPARE(run.spy.count(), 2);
        // QTRY_COMPARE returns as soon as the count reaches 2, so this wait gives a surplus result
        // time to show up. Three requests for the first spelling and one for the second must give
        // two results.
        QTest::qWait(300);
        QCOMPARE(run.spy.count(), 2);
        QCOMPARE(run.spy.at(1).at(0).toString(), other_spelling);
    }

    void a_pause_holds_requests_until_released()
    {
        TempTree tree({{"a.png", encode(two_colour_image(4, 4), "png")}});
        LogCapture log;
        RunningWorker run;
        // Pausing comes before the request, otherwise the worker could pick the file up first.
        run.worker.set_paused(true);
        run.worker.request_thumbnail(tree.path("a.png"));
        QTest::qWait(400);
        QCOMPARE(run.spy.count(), 0);
        run.worker.set_paused(false);
        QVERIFY(run.spy.wait());
        QCOMPARE(log.lines().filter(QStringLiteral("paused state")),
                 (QStringList{QStringLiteral("DEBUG: ThumbnailWorker paused state set to: True"),
                              QStringLiteral("DEBUG: ThumbnailWorker paused state set to: False")}));
        QTRY_VERIFY(log.contains(QStringLiteral("DEBUG: ThumbnailWorker started. Supported formats: [")));
        QVERIFY(log.contains(QStringLiteral("'png', ")));
    }

    void stop_is_prompt_and_final()
    {
        ThumbnailWorker never_started;
        never_started.stop();
        RunningWorker run;
        // Gives the thread time to reach its idle wait, so that the timing below measures a stop
        // from there.
        QTest::qWait(50);
        QElapsedTimer timer;
        timer.start();
        run.worker.stop();
        QVERIFY2(timer.elapsed() < 1000, "an idle worker stops within its 0.1 s poll");
        // Checked with no wait in between, so stop() may return only once the thread has ended.
        QVERIFY(run.worker.isFinished());
        timer.restart();
        run.worker.stop();
        QVERIFY(timer.elapsed() < 100);
    }
};

DIRSCOPE_TEST_MAIN(TestThumbnailWorker)
#include "tst_thumbnail_worker.moc"
