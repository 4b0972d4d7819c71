/*
 * Checks the ordered store of folder sizes and its JSON form, an object that maps each path to a
 * pair of byte total and size text. Reading keeps the members in file order, which QJsonObject
 * would lose because it sorts its keys, and writing keeps that order again.
 */
#include "devices/folder_size_cache.h"
#include "test_env.h"

#include <QApplication>

using Sizes = QList<QPair<QString, FolderSizeCache::Size>>;
// QTest holds column values as QVariant, which has to know the type.
Q_DECLARE_METATYPE(Sizes)

class TestFolderSizeCache : public QObject {
    Q_OBJECT

    static Sizes sizes_of(const FolderSizeCache& cache)
    {
        Sizes out;
        for (const FolderSizeCache::Entry& entry : cache.entries())
            out.append({entry.path, entry.size});
        return out;
    }

private Q_SLOTS:
    void reads_names_in_file_order_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Sizes>("expected");
        QTest::newRow("file order, not name order")
            << QByteArray("{\"/b\": [2, \"2.0 B\"], \"/a\": [1, \"1.0 B\"], \"/c\": [3, \"3.0 B\"]}")
            << Sizes{{"/b", {2, "2.0 B"}}, {"/a", {1, "1.0 B"}}, {"/c", {3, "3.0 B"}}};
        // The last two escapes are surrogates that must join into the single character U+1F4BE.
        QTest::newRow("escapes in names")
            << QByteArray("{\"/q\\\"uote\\\\back\\/slash\\n\": [1, \"x\"], \"/\\u00e9\\ud83d\\udcbe\": [2, \"y\"]}")
            << Sizes{{"/q\"uote\\back/slash\n", {1, "x"}}, {QStringLiteral("/\u00e9\U0001F4BE"), {2, "y"}}};
        QTest::newRow("raw utf-8 and free white space")
            << QByteArray("\n{ \"/z\xc3\xa9\" :\t[ 5 ,\"5.0 B\" ] ,\r\n \"/a\":[6,\"6.0 B\"] }\n")
            << Sizes{{QStringLiteral("/z\u00e9"), {5, "5.0 B"}}, {"/a", {6, "6.0 B"}}};
        // A reader that looked for brackets and commas without regard to string bounds would cut
        // these members in the wrong places.
        QTest::newRow("brackets and commas inside texts")
            << QByteArray("{\"/x]\": [1, \"a], \\\"b{\"], \"/y,\": [2, \"}\"], \"/z\": [3, \"3.0 B\"]}")
            << Sizes{{"/x]", {1, "a], \"b{"}}, {"/y,", {2, "}"}}, {"/z", {3, "3.0 B"}}};
        // A member counts when its value is exactly a whole number and a text; others are dropped
        // without failing the rest. The number in /ok is the largest qint64, which a double with
        // its 53 bits of precision could not hold exactly.
        QTest::newRow("values of other shapes are left out")
            << QByteArray("{\"/n\": null, \"/o\": {\"k\": [1, \"x\"]}, \"/ok\": [9223372036854775807, \"8.0 EB\"],"
                          " \"/neg\": [-1, \"-1.0 B\"], \"/three\": [1, \"x\", 2]}")
            << Sizes{{"/ok", {9223372036854775807LL, "8.0 EB"}}, {"/neg", {-1, "-1.0 B"}}};
        QTest::newRow("empty object") << QByteArray("{}") << Sizes{};
    }
    void reads_names_in_file_order()
    {
        QFETCH(QByteArray, json);
        QFETCH(Sizes, expected);
        QString error;
        const std::optional<FolderSizeCache> cache = FolderSizeCache::from_json(json, &error);
        QVERIFY2(cache.has_value(), qPrintable(error));
        QCOMPARE(sizes_of(*cache), expected);
        // What is written reads back the same, in the same order.
        const std::optional<FolderSizeCache> again = FolderSizeCache::from_json(cache->to_json().toUtf8(), &error);
        QVERIFY(again.has_value());
        QCOMPARE(sizes_of(*again), expected);
        // One row has a line break inside a name; it must be written as an escape, so the text
        // stays on one line.
        QVERIFY(!cache->to_json().contains(QLatin1Char('\n')));
    }

    void a_repeated_name_keeps_its_first_place()
    {
        const std::optional<FolderSizeCache> cache =
            FolderSizeCache::from_json("{\"/a\": [1, \"1.0 B\"], \"/b\": [2, \"2.0 B\"], \"/a\": [3, \"3.0 B\"]}", nullptr);
        QVERIFY(cache.has_value());
        // Three members give two entries: the second /a neither adds one nor moves behind /b.
        // Which of its two sizes is kept is not checked here.
        QCOMPARE(cache->entries().size(), 2);
        QCOMPARE(cache->entries().at(0).path, QStringLiteral("/a"));
        QCOMPARE(cache->entries().at(1).path, QStringLiteral("/b"));
    }

    void insert_replaces_in_place_and_appends_new_paths()
    {
        FolderSizeCache cache;
        cache.insert(QStringLiteral("/b"), {1, QStringLiteral("1.0 B")});
        cache.insert(QStringLiteral("/a"), {2, QStringLiteral("2.0 B")});
        cache.insert(QStringLiteral("/b"), {1280, QStringLiteral("1.2 KB")});
        // The second insert of /b changes its size but leaves it ahead of /a.
        QCOMPARE(cache.to_json(), QStringLiteral("{\"/b\": [1280, \"1.2 KB\"], \"/a\": [2, \"2.0 B\"]}"));
        QCOMPARE(*cache.find(QStringLiteral("/b")), (FolderSizeCache::Size{1280, QStringLiteral("1.2 KB")}));
        QCOMPARE(cache.find(QStringLiteral("/c")), nullptr);
        QCOMPARE(FolderSizeCache().to_json(), QStringLiteral("{}"));
    }
};

DIRSCOPE_TEST_MAIN(TestFolderSizeCache)
#include "tst_folder_size_cache.moc"
