/*
 * Checks JSON text character by character, so a change in spacing, escaping or number format fails
 * a test. Strings go through quote() row by row and are parsed back by Qt; whole values go through
 * write(); the Writer is driven call by call. The cases share no state, so they can run in any
 * order.
 */
#include "common/compact_json.h"
#include "test_env.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

class TestCompactJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "abc" << "\"abc\"";
        QTest::newRow("quote and backslash") << "a\"b\\c" << "\"a\\\"b\\\\c\"";
        QTest::newRow("slash kept") << "/home/me" << "\"/home/me\"";
        QTest::newRow("control characters") << QStringLiteral("\n\t\x01") << "\"\\n\\t\\u0001\"";
        // JSON lets this character stand raw, so the row pins a stricter choice.
        QTest::newRow("delete escaped") << QStringLiteral("\x7f") << "\"\\u007f\"";
        QTest::newRow("latin") << QStringLiteral("Bücher") << "\"B\\u00fccher\"";
        QTest::newRow("beyond the basic plane") << QStringLiteral("\U0001F4BE") << "\"\\ud83d\\udcbe\"";
    }
    void quote()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(compact_json::quote(text), expected);
        // Whatever we write reads back unchanged.
        const QJsonDocument back = QJsonDocument::fromJson(("[" + expected + "]").toUtf8());
        // The array brackets are there because older Qt parsers take only an array or object at
        // the top level.
        QCOMPARE(back.array().at(0).toString(), text);
    }

    void writes_separators_and_numbers()
    {
        QJsonObject entry{{QStringLiteral("name"), QStringLiteral("Home")}, {QStringLiteral("path"), QStringLiteral("/home/me")}};
        const QJsonArray list{entry, entry};
        QCOMPARE(compact_json::write(list),
                 QStringLiteral(R"([{"name": "Home", "path": "/home/me"}, {"name": "Home", "path": "/home/me"}])"));
        QCOMPARE(compact_json::write(QJsonArray{qint64(5000000000), 1.5, true, QJsonValue()}),
                 QStringLiteral("[5000000000, 1.5, true, null]"));
        // Both must stay integers: as a double, 9007199254740993 (2^53 + 1) would round to
        // 9007199254740992.
        QCOMPARE(compact_json::write(QJsonArray{std::numeric_limits<qint64>::max(), qint64(9007199254740993)}),
                 QStringLiteral("[9223372036854775807, 9007199254740993]"));
        QCOMPARE(compact_json::write(QJsonArray{}), QStringLiteral("[]"));
        QCOMPARE(compact_json::write(QJsonObject{}), QStringLiteral("{}"));
    }

    // "/z" comes before "/a" on purpose, since a QJsonObject would sort them the other way round.
    void writer_keeps_member_order()
    {
        compact_json::Writer writer;
        writer.begin_object();
        writer.key(QStringLiteral("/z"));
        writer.begin_array();
        writer.value(qint64(1280));
        writer.value(QStringLiteral("1.2 KB"));
        writer.end_array();
        writer.key(QStringLiteral("/a"));
        writer.begin_array();
        writer.value(qint64(0));
        writer.value(QStringLiteral("0 B"));
        writer.end_array();
        writer.end_object();
        QCOMPARE(writer.text(), QStringLiteral(R"({"/z": [1280, "1.2 KB"], "/a": [0, "0 B"]})"));
    }
};

DIRSCOPE_TEST_MAIN(TestCompactJson)
#include "tst_compact_json.moc"
