/*
 * Shows one folder and one text file through ThumbnailFileSystemModel and checks that both get an
 * icon that can be drawn.
 */
#include "devices/thumbnail_file_system_model.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QSignalSpy>

// Offscreen there is no icon theme, which is exactly the desktop where the
// program's own pictures must stand in.
class TestFallbackIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void every_item_has_an_icon()
    {
        TempTree tree{{{QStringLiteral("folder/"), {}}, {QStringLiteral("notes.txt"), "hi"}}};
        ThumbnailFileSystemModel model;
        QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
        const QModelIndex root = model.setRootPath(tree.root());
        // The wait fails when no further signal comes, so two rows already present count as loaded
        // too.
        QVERIFY(loaded.wait(5000) || model.rowCount(root) == 2);
        QTRY_COMPARE(model.rowCount(root), 2);
        for (const char* name : {"folder", "notes.txt"}) {
            const QModelIndex item = model.index(tree.path(QString::fromLatin1(name)));
            QTRY_VERIFY2(!model.data(item, Qt::DecorationRole).value<QIcon>().isNull(), name);
            // An icon can be non-null and still yield no picture, so a 16 x 16 one is drawn as
            // well.
            QVERIFY(!model.data(item, Qt::DecorationRole).value<QIcon>().pixmap(16, 16).isNull());
        }
        model.shutdown();
    }
};

DIRSCOPE_TEST_MAIN(TestFallbackIcons)
#include "tst_fallback_icons.moc"
