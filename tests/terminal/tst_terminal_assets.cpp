/*
 * Checks the order in which resource_path_from() tries the asset folders, using a throwaway tree
 * for each row, and then that asset_path() finds two real icons of the program.
 */
#include "temp_tree.h"
#include "terminal/widget/terminal_assets.h"
#include "test_env.h"

#include <QFileInfo>

class TestTerminalAssets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In the tree column an entry ending in a slash becomes an empty folder and any other entry
    // becomes a file.
    void lookup_order_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("found");
        // The mere presence of bin/assets decides here, so the returned path names a file that
        // does not exist although both other folders have it.
        QTest::newRow("assets beside the program win, even without the file")
            << QStringList{"bin/assets/", "bin/terminal/assets/icons/x.png", "bin/dirscope/assets/icons/x.png"}
            << "bin/assets/icons/x.png";
        QTest::newRow("package folder next") << QStringList{"bin/terminal/assets/", "bin/dirscope/assets/icons/x.png"}
                                             << "bin/terminal/assets/icons/x.png";
        QTest::newRow("sibling folder when it has the file")
            << QStringList{"bin/dirscope/assets/icons/x.png"} << "bin/dirscope/assets/icons/x.png";
        // The sibling folder holds only other.png, so it is passed over. The result is then a path
        // where nothing exists, which a caller must be ready for.
        QTest::newRow("nowhere: the package path") << QStringList{"bin/dirscope/assets/icons/other.png"}
                                                   << "bin/terminal/assets/icons/x.png";
    }

    void lookup_order()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, found);
        TempTree fixture;
        fixture.make_dir(QStringLiteral("bin"));
        for (const QString& entry : tree) {
            if (entry.endsWith(QLatin1Char('/')))
                fixture.make_dir(entry);
            else
                fixture.write_file(entry, "png");
        }
        QCOMPARE(terminal::resource_path_from(fixture.path("bin"), fixture.path("bin/terminal"),
                                              QStringLiteral("assets/icons/x.png")),
                 fixture.path(found));
    }

    void program_assets_are_found()
    {
        QVERIFY(QFileInfo::exists(terminal::asset_path({"assets", "icons", "hamburger.png"})));
        QVERIFY(QFileInfo::exists(terminal::asset_path({"assets", "icons", "custom_close.png"})));
    }
};

DIRSCOPE_TEST_MAIN(TestTerminalAssets)
#include "tst_terminal_assets.moc"
