/*
 * Checks the order in which the proxy shows a phone folder once the model has taken in a listing.
 * Each data row gives a column, a direction and the names expected from top to bottom. The test
 * fills the model from JSON, puts the proxy on top, sorts once and reads the names back through
 * the proxy. It then hands the model a second listing without sorting again, so the order has to
 * hold by itself.
 */
#include "devices/wpd_file_system_model.h"
#include "devices/wpd_sort_filter_proxy_model.h"

#include "fake_powershell.h"
#include "test_env.h"

#include <QJsonDocument>

class TestWpdSortProxy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folders_first_then_the_column_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        // Names compare without regard to case: by character code Zeta would come before alpha and
        // Banana.txt before apple.txt.
        QTest::newRow("name up") << 0 << true
                                 << QStringList{QStringLiteral(".."), QStringLiteral("alpha"), QStringLiteral("Zeta"),
                                                QStringLiteral("apple.txt"), QStringLiteral("Banana.txt"),
                                                QStringLiteral("cherry.txt")};
        // Going down turns the order round within the folders and within the files, but the
        // folders stay on top. The .. row is sorted by its name among the folders, so it ends up
        // third.
        QTest::newRow("name down") << 0 << false
                                   << QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral(".."),
                                                  QStringLiteral("cherry.txt"), QStringLiteral("Banana.txt"),
                                                  QStringLiteral("apple.txt")};
        // Bytes, not texts: 900 before 10000. Folders without a size are 0.
        QTest::newRow("size up") << 1 << true
                                 << QStringList{QStringLiteral(".."), QStringLiteral("Zeta"), QStringLiteral("alpha"),
                                                QStringLiteral("cherry.txt"), QStringLiteral("Banana.txt"),
                                                QStringLiteral("apple.txt")};
        // The three folders tie at 0 and keep the model's order, .. then Zeta then alpha, in both
        // directions; only the files turn round.
        QTest::newRow("size down") << 1 << false
                                   << QStringList{QStringLiteral(".."), QStringLiteral("Zeta"), QStringLiteral("alpha"),
                                                  QStringLiteral("apple.txt"), QStringLiteral("Banana.txt"),
                                                  QStringLiteral("cherry.txt")};
        // A missing date is the empty text: first going up, last going down.
        QTest::newRow("date up") << 3 << true
                                 << QStringList{QStringLiteral(".."), QStringLiteral("alpha"), QStringLiteral("Zeta"),
                                                QStringLiteral("Banana.txt"), QStringLiteral("apple.txt"),
                                                QStringLiteral("cherry.txt")};
        QTest::newRow("date down") << 3 << false
                                   << QStringList{QStringLiteral("Zeta"), QStringLiteral(".."), QStringLiteral("alpha"),
                                                  QStringLiteral("cherry.txt"), QStringLiteral("apple.txt"),
                                                  QStringLiteral("Banana.txt")};
    }

    void folders_first_then_the_column()
    {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        EmptyPath no_devices;
        WPDFileSystemModel model;
        model.current_path = QStringLiteral("wpd://Phone/Stuff");
        model.on_results(QJsonDocument::fromJson(R"([
            {"Name":"Zeta","IsFolder":true,"Size":0,"Date":"2024-01-01 00:00:00"},
            {"Name":"alpha","IsFolder":true,"Size":0,"Date":""},
            {"Name":"apple.txt","Size":10000,"Date":"2023-05-01 10:00:00"},
            {"Name":"Banana.txt","Size":900,"Date":""},
            {"Name":"cherry.txt","Size":50,"Date":"2025-01-01 00:00:00"}])").toVariant().toList());
        WPDSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        QStringList shown;
        for (int row = 0; row < proxy.rowCount(); ++row)
            shown.append(proxy.index(row, 0).data().toString());
        // Six names come from five listed entries: the model adds the .. row itself.
        QCOMPARE(shown, order);

        // The order holds while rows come in.
        model.on_results(QJsonDocument::fromJson(R"([{"Name":"b.txt","Size":1},{"Name":"Folder","IsFolder":true}])")
                             .toVariant().toList());
        // The second listing takes the place of the first: were it added, alpha would be row 1 for
        // names going up. With .., Folder and b.txt left, row 1 is Folder, except for names going
        // down, where Folder comes first and .. second.
        QCOMPARE(proxy.index(1, 0).data().toString(), ascending || column != 0 ? QStringLiteral("Folder")
                                                                               : QStringLiteral(".."));
    }
};

DIRSCOPE_TEST_MAIN(TestWpdSortProxy)
#include "tst_wpd_sort_proxy.moc"
