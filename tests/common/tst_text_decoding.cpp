/*
 * Tests the decoding of UTF-8 and the cutting of text into lines, mostly by doing the same work in
 * two ways and comparing. Bytes decoded whole are compared with the same bytes fed to a stream
 * decoder in pieces, and line readers run with piece sizes from one byte up, so that sequences,
 * line ends and search matches fall across piece boundaries. A stream decoder has to be finished
 * after its last piece, because a sequence cut off at the end is known to be incomplete only then.
 */
#include "common/name_text.h"
#include "common/text_decoding.h"
#include "test_env.h"

#include <QApplication>
#include <QBuffer>
#include <QRandomGenerator>

#include <algorithm>

using text::LineEnd;

class TestTextDecoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_replaces_each_maximal_subpart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("lossy");
        const QString r(QChar(0xFFFD));
        QTest::newRow("ascii") << QByteArray("abc") << QStringLiteral("abc") << false;
        QTest::newRow("bom kept") << QByteArray("\xEF\xBB\xBFx") << QString(QChar(0xFEFF)) + u'x' << false;
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80") << false;
        // The input itself holds U+FFFD here, so a loss can't be told by looking for that
        // character in the result.
        QTest::newRow("encoded U+FFFD is not a loss") << QByteArray("\xEF\xBF\xBD") << r << false;
        QTest::newRow("FF FE") << QByteArray("\xFF\xFE") << r + r << true;
        // E2 82 is a good start of a three-byte sequence, so the two bytes together give one
        // replacement.
        QTest::newRow("truncated at end") << QByteArray("a\xE2\x82") << u'a' + r << true;
        // After ED the second byte may be 80 to 9F at most. A0 breaks the sequence at once, so ED,
        // A0 and 80 are replaced one by one.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << r + r + r << true;
        QTest::newRow("overlong four") << QByteArray("\xF0\x80\x80\x80") << r + r + r + r << true;
        QTest::newRow("overlong two") << QByteArray("\xC0\x80") << r + r << true;
        QTest::newRow("broken before ascii") << QByteArray("\xE2\x82z") << r + u'z' << true;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << r + r + r + r << true;
        // The length is given because a literal without it would end at the NUL.
        QTest::newRow("nul kept") << QByteArray("a\0b", 3) << QStringView(u"a\0b", 3).toString() << false;
        QTest::newRow("long ascii run, then a cut sequence")
            << QByteArray(20, 'a') + "\xE2\x82" << QString(20, u'a') + r << true;
        QTest::newRow("long ascii runs around a character")
            << QByteArray(20, 'a') + "\xC3\xA9" + QByteArray(9, 'b') << QString(20, u'a') + QChar(0xE9) + QString(9, u'b')
            << false;
    }
    void decode_replaces_each_maximal_subpart()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QFETCH(bool, lossy);
        bool was_lossy = false;
        QCOMPARE(text::decode_utf8(bytes, &was_lossy), expected);
        QCOMPARE(was_lossy, lossy);
        QCOMPARE(text::is_valid_utf8(bytes), !lossy);

        // Fed one byte at a time, the stream decoder gives the same.
        QString pieced;
        text::Utf8StreamDecoder stream;
        for (const char b : bytes)
            pieced += stream.decode(QByteArrayView(&b, 1));
        // For "a\xE2\x82" the replacement comes out here: until the end, a third byte could still
        // have completed the sequence.
        pieced += stream.finish();
        QCOMPARE(pieced, expected);

        text::Utf8CharCounter counter;
        for (const char b : bytes)
            counter.feed(QByteArrayView(&b, 1));
        // The counter counts code points, not UTF-16 units: F0 9F 98 80 is one, though the QString
        // holds two units for it. Each replacement counts as one as well.
        QCOMPARE(counter.finish(), qint64(expected.toUcs4().size()));
    }

    // Decoded with its stray bytes kept, a stream cut into pieces of any
    // size is one text: the names' own text form of the bytes, which gives
    // every byte back, and which, its kept bytes replaced, reads as the bytes
    // decoded whole.
    void kept_bytes_give_back_every_byte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("valid text") << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80\n");
        QTest::newRow("encoded surrogates") << QByteArray("\xED\xA0\x80\xED\xBF\xBF");
        QTest::newRow("overlong forms") << QByteArray("\xC0\xAF\xE0\x80\x80\xF0\x80\x80\x80");
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("cut before ASCII") << QByteArray("\xE2\x82z\xF0\x9F\x98.");
        QTest::newRow("cut at the end") << QByteArray("a\xF0\x9F\x98");
        // F0 9F 92 80 is U+1F480, in UTF-16 the pair D83D DC80. Its low half must be encoded with
        // its partner and not be taken for a kept byte, unlike the stray 80 and BF that follow.
        QTest::newRow("pair whose low half is in the kept range") << QByteArray("\xF0\x9F\x92\x80\x80\xBF");
        QTest::newRow("nul and controls") << QByteArray("a\0\x1b[31m\r\n", 9);
        QByteArray every;
        // In ascending order no lead byte is followed by a continuation byte, so all 128 bytes
        // from 0x80 on are ill-formed and have to be kept.
        for (int value = 0; value < 256; ++value)
            every += char(value);
        QTest::newRow("every byte value") << every;
        // The fixed seed gives the same noise on each run, so a failure can be repeated.
        QRandomGenerator random(53);
        QByteArray noise;
        for (int i = 0; i < 4096; ++i)
            noise += char(random.bounded(256));
        QTest::newRow("random bytes") << noise;
    }
    void kept_bytes_give_back_every_byte()
    {
        QFETCH(QByteArray, bytes);
        const QString kept = fsops::decode(bytes);
        for (const qsizetype size : QList<qsizetype>{1, 2, 3, 7, 64, bytes.size()}) {
            text::Utf8StreamDecoder stream(text::IllFormed::KeepBytes);
            QString pieced;
            // The last piece may be short: nine bytes in pieces of seven are cut as seven and two.
            // sliced() must not reach past the end, hence the min.
            for (qsizetype at = 0; at < bytes.size(); at += size)
                pieced += stream.decode(QByteArrayView(bytes).sliced(at, std::min(size, bytes.size() - at)));
            pieced += stream.finish();
            QCOMPARE(pieced, kept);
        }
        QCOMPARE(fsops::encode_text(kept), bytes);
        // Replacing is not one for one: the three bytes kept from a cut F0 9F 98 become a single
        // U+FFFD, as decoding the bytes whole gives.
        QCOMPARE(text::kept_bytes_replaced(kept), text::decode_utf8(bytes));
    }

    void split_lines_cuts_at_every_line_break_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("final break adds no line") << QStringLiteral("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("crlf is one break") << QStringLiteral("a\r\nb\rc") << QStringList{"a", "b", "c"};
        QTest::newRow("empty lines kept") << QStringLiteral("\n\na") << QStringList{"", "", "a"};
        // The first CR is a break by itself and the second joins the LF, which leaves one empty
        // line between "a" and "b".
        QTest::newRow("cr cr lf") << QStringLiteral("a\r\r\nb") << QStringList{"a", "", "b"};
        // The literals are split after the escapes because "d", "e" and "f" are hex digits and
        // would be read as part of them.
        QTest::newRow("other separators")
            << QStringLiteral("a\vb\fc\x1c" "d\x1d" "e\x1e" "f") + QChar(0x85) + u'g' + QChar(0x2028) + u'h'
                   + QChar(0x2029) + u'i'
            << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
        QTest::newRow("unit separator is no break") << QStringLiteral("a\x1f" "b") << QStringList{"a\x1f" "b"};
        // Lines of every length up to two blocks of eight units, each ended
        // by every kind of break in turn, so each break stands at every
        // place in a block; the units next to the breaks' values are none.
        const QList<char16_t> breaks{0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x85, 0x2028, 0x2029};
        // Most of these stand just below or above a break. 0x8000 and 0xFFFF are negative when
        // read as signed 16-bit values, so a signed range check would misjudge them.
        const QList<char16_t> near{0x09, 0x0E, 0x1B, 0x1F, 0x84, 0x86, 0x2027, 0x202A, 0x8000, 0xFFFF};
        QString text;
        QStringList lines;
        // Seventeen lengths with ten breaks each make 170 lines. Each line starts with a unit from
        // the near list, so no CR here meets an LF and merges with it.
        for (int length = 1; length <= 17; ++length) {
            for (qsizetype k = 0; k < breaks.size(); ++k) {
                QString line;
                // Adding k shifts the pattern: at length 1 the line is the k-th near unit alone,
                // so each of the ten stands right before a break once.
                for (int i = 0; i < length; ++i)
                    line += QChar(near.at((i + k) % near.size()));
                text += line + QChar(breaks.at(k));
                lines.append(line);
            }
        }
        QTest::newRow("every break at every place") << text << lines;
        QTest::newRow("long line of near misses") << QString(40, QChar(0x2027)) + u'\n'
                                                  << QStringList{QString(40, QChar(0x2027))};
    }
    void split_lines_cuts_at_every_line_break()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(text::split_lines(text), lines);

        // Lines with their own breaks put back together give the text again.
        QString joined;
        // A span's length leaves out its break. "a\r\nb\rc" gives start 0, 3 and 5 with break
        // lengths 2, 1 and 0.
        for (const text::LineSpan& span : text::line_spans(text))
            joined += text.mid(span.start, span.length + span.break_length);
        QCOMPARE(joined, text);
    }

    // A file's text decoded a piece at a time is its whole text decoded,
    // each piece but the last ending just after a line feed.
    void line_pieces_hold_whole_lines()
    {
        // CR, U+2028 and U+0085 are breaks for split_lines, but a piece may not end at them. The
        // block is 25 bytes, so five of them and "last" make 129.
        const QByteArray bytes = QByteArray("caf\xC3\xA9\r\n\n\xE2\x80\xA8x\xC2\x85y\rz\xE2\x82\n\xF0\x9F\x98\x80\n")
                                     .repeated(5)
            + "last";
        // The size does not limit a piece strictly: even at 1, the first one has to run on to the
        // line feed after "caf\xC3\xA9\r".
        for (const qsizetype size : {1, 2, 3, 5, 16, 1000}) {
            text::LinePieces pieces(bytes, size);
            QStringView piece;
            QString joined;
            int count = 0;
            while (pieces.next(piece)) {
                joined += piece;
                ++count;
                // While text is still to come, this was not the last piece and must end in a line
                // feed. The last one is excused, as "last" has none.
                if (joined.size() < text::decode_utf8(bytes).size())
                    QVERIFY2(piece.endsWith(u'\n'), qPrintable(piece.toString()));
            }
            QCOMPARE(joined, text::decode_utf8(bytes));
            // Only the size of 1000 exceeds the 129 bytes and may give everything in one piece.
            QVERIFY(count > 1 || size >= bytes.size());
        }
        text::LinePieces none(QByteArrayView{});
        QStringView piece;
        QVERIFY(!none.next(piece));
    }

    void line_reader_ends_lines_at_lf_crlf_and_cr_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("ends");
        const int none = int(LineEnd::None), lf = int(LineEnd::Lf), crlf = int(LineEnd::CrLf), cr = int(LineEnd::Cr);
        QTest::newRow("empty") << QByteArray() << QStringList() << QList<int>();
        QTest::newRow("no final end") << QByteArray("a\nb") << QStringList{"a", "b"} << QList<int>{lf, none};
        QTest::newRow("mixed") << QByteArray("a\r\nb\rc\n\n") << QStringList{"a", "b", "c", ""}
                               << QList<int>{crlf, cr, lf, lf};
        // A CR at the end of a piece can't be judged until the next byte or the end of the data is
        // seen, since an LF would make it a CRLF.
        QTest::newRow("cr at end") << QByteArray("a\r") << QStringList{"a"} << QList<int>{cr};
        // Unlike split_lines, the reader does not end a line at a form feed.
        QTest::newRow("form feed stays") << QByteArray("a\fb\n") << QStringList{"a\fb"} << QList<int>{lf};
        QTest::newRow("long line") << QByteArray(50, 'x') + "\r\n" << QStringList{QString(50, u'x')}
                                   << QList<int>{crlf};
    }
    void line_reader_ends_lines_at_lf_crlf_and_cr()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, ends);
        // Pieces of every small size put each CR and LF at a piece boundary.
        for (const qsizetype piece : {1, 2, 3, 7, 4096}) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            text::LineReader reader(buffer, piece);
            QStringList got;
            QList<int> got_ends;
            QString line;
            // Left unset, and read only after read_line has returned true.
            LineEnd end;
            while (reader.read_line(line, &end)) {
                got.append(line);
                got_ends.append(int(end));
            }
            // read_line returns false at the end of the data; failed() is asked so that a read
            // error does not pass for that end.
            QVERIFY(!reader.failed());
            QCOMPARE(got, lines);
            QCOMPARE(got_ends, ends);
        }
    }

    void skipping_passes_over_exactly_the_lines_without_the_needle_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no needle, no final end") << QByteArray("a\nb\r\nc\rd");
        QTest::newRow("needle first and last") << QByteArray("xa\nb\nc\nax");
        QTest::newRow("mixed ends") << QByteArray("a\r\n\r\nbx\r\rc\n\nx\r\n\r");
        QTest::newRow("needle split by a line end") << QByteArray("ab\nc\r\nabx\n");
        QTest::newRow("empty lines around") << QByteArray("\n\n\nabx\n\n");
        // The first stretch is 6000 bytes, more than the largest piece. The reader should skip
        // 3000 lines, stop at "bx", then skip 1999 empty lines ended by CRLF and 1500 ended by CR,
        // as the first CRLF belongs to "bx".
        QTest::newRow("long stretches") << QByteArray("a\n").repeated(3000) + "bx" + QByteArray("\r\n").repeated(2000)
                + QByteArray("\r").repeated(1500) + "bx";
        // The needle lies beyond the first 4096 bytes, yet the skip has to stop at the start of
        // its line, or the line read next would lack its beginning.
        QTest::newRow("long line, needle at its end") << QByteArray(5000, 'a') + "bx\nc\n";
        // Each "b" could begin a match, but only the last is followed by "x".
        QTest::newRow("needle after a long run of its first byte") << QByteArray(3000, 'b') + "x\n";
        QTest::newRow("long lines without the needle")
            << QByteArray(3000, 'b') + "\n" + QByteArray(3000, 'x') + "\r" + QByteArray(3000, 'a') + "\r\nbx";
    }
    void skipping_passes_over_exactly_the_lines_without_the_needle()
    {
        QFETCH(QByteArray, bytes);
        const QByteArray needle("bx");
        // The lines as a plain split gives them; the needle spans "b" and "x"
        // only inside a line.
        QStringList all;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            text::LineReader reader(buffer);
            QString line;
            while (reader.read_line(line))
                all.append(line);
        }
        // With pieces of one byte, "b" and "x" never arrive together, so the search has to carry a
        // half match from one piece to the next.
        for (const qsizetype piece : {1, 2, 3, 7, 4096}) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            text::LineReader reader(buffer, piece);
            qint64 at = 0;
            for (;;) {
                // A skip leaves the reader at the start of the next line that holds the needle, or
                // at the end. For "a\r\n\r\nbx\r\rc\n\nx\r\n\r" it gives 2, then 5 once "bx" has
                // been read.
                const qint64 skipped = reader.skip_lines_without(needle);
                // value() gives an empty string past the end of the list, so a count that is too
                // high passes here and is caught by the final comparison of `at`.
                for (qint64 k = 0; k < skipped; ++k)
                    QVERIFY(!all.value(at + k).contains(QLatin1String("bx")));
                at += skipped;
                QByteArrayView line;
                LineEnd end;
                if (!reader.read_line_bytes(line, end))
                    break;
                QCOMPARE(QString::fromUtf8(line), all.value(at));
                QVERIFY(line.toByteArray().contains(needle));
                ++at;
            }
            // Lines skipped and lines read must add up to all lines, so none is lost or counted
            // twice, even when the last skip runs to the end.
            QCOMPARE(at, all.size());
        }
    }
};

DIRSCOPE_TEST_MAIN(TestTextDecoding)
#include "tst_text_decoding.moc"
