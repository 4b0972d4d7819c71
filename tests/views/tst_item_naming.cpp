/*
 * Checks how item_naming picks names for pasted and extracted items and how it reduces a list of
 * paths to the outermost ones. Each _data() method fills a table whose rows Qt Test hands one at a
 * time to the method of the same name without that suffix, where QFETCH reads the columns. The
 * naming tests lay out a new TempTree for each row and compare full paths, so rows share nothing
 * on disk, while the outermost test works on strings alone. One test moves the process into
 * another working folder and goes back before it compares.
 */
#include "temp_tree.h"
#include "test_env.h"
#include "common/file_ops.h"
#include "views/operations/item_naming.h"

#include <functional>

class TestItemNaming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An entry of `existing` ending in a slash is made as a folder, one starting with "@" as a
    // link, and the others as files.
    void paste_destination_picks_a_free_copy_name_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("destination");
        QTest::newRow("free") << QStringList() << QStringLiteral("report.txt") << QStringLiteral("report.txt");
        QTest::newRow("first copy") << QStringList{QStringLiteral("report.txt")} << QStringLiteral("report.txt")
                                    << QStringLiteral("report - Copy.txt");
        QTest::newRow("second copy") << QStringList{QStringLiteral("report.txt"), QStringLiteral("report - Copy.txt")}
                                     << QStringLiteral("report.txt") << QStringLiteral("report - Copy (2).txt");
        // The ending " - Copy (2)" comes off first, leaving "report". The plain copy, (2) and (3)
        // are all taken, so the number goes on to 4.
        QTest::newRow("numbered ending dropped")
            << QStringList{QStringLiteral("report - Copy (2).txt"), QStringLiteral("report - Copy.txt"),
                           QStringLiteral("report - Copy (3).txt")}
            << QStringLiteral("report - Copy (2).txt") << QStringLiteral("report - Copy (4).txt");
        // The ending goes before ".gz" only; ".tar" stays part of the base name.
        QTest::newRow("last extension only") << QStringList{QStringLiteral("archive.tar.gz")}
                                             << QStringLiteral("archive.tar.gz") << QStringLiteral("archive.tar - Copy.gz");
        // A folder's name is split at its last dot just as a file's is: "photos", then the ending,
        // then ".2023".
        QTest::newRow("dotted folder") << QStringList{QStringLiteral("photos.2023/")} << QStringLiteral("photos.2023")
                                       << QStringLiteral("photos - Copy.2023");
        // A leading dot does not start an extension, so the ending follows the whole name.
        QTest::newRow("dot name") << QStringList{QStringLiteral(".profile")} << QStringLiteral(".profile")
                                  << QStringLiteral(".profile - Copy");
        QTest::newRow("folder") << QStringList{QStringLiteral("Music/")} << QStringLiteral("Music")
                                << QStringLiteral("Music - Copy");
        // Only the outer ending is dropped. That leaves "a - Copy", whose first copy is the taken
        // name itself, hence number 2.
        QTest::newRow("two endings lose one")
            << QStringList{QStringLiteral("a - Copy - Copy.txt")} << QStringLiteral("a - Copy - Copy.txt")
            << QStringLiteral("a - Copy - Copy (2).txt");
        // An existence check that follows links would call this name free, because the target is
        // missing; the link itself has to count.
        QTest::newRow("dangling link counts as taken") << QStringList{QStringLiteral("@note.txt")}
                                                        << QStringLiteral("note.txt") << QStringLiteral("note - Copy.txt");
    }

    void paste_destination_picks_a_free_copy_name()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, destination);
        TempTree tree;
        for (const QString& entry : existing) {
            // mid(1) drops the "@" marker. The target "missing" is never created, which is what
            // leaves the link dangling.
            if (entry.startsWith(QLatin1Char('@')))
                QVERIFY(QFile::link(tree.path(QStringLiteral("missing")), tree.path(entry.mid(1))));
            else
                tree.add({{entry, "x"}});
        }
        QCOMPARE(item_naming::paste_destination(tree.root(), name), tree.path(destination));
    }

    void extract_folder_is_new_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("folder");
        QTest::newRow("free") << QStringList() << QStringLiteral("photos.zip") << QStringLiteral("photos");
        QTest::newRow("two taken") << QStringList{QStringLiteral("photos/"), QStringLiteral("photos (1)/")}
                                   << QStringLiteral("photos.zip") << QStringLiteral("photos (2)");
        // The plain name is tried before any number, so a taken "photos (1)" does not matter while
        // "photos" is free.
        QTest::newRow("gap") << QStringList{QStringLiteral("photos (1)/")} << QStringLiteral("photos.zip")
                             << QStringLiteral("photos");
        // A file blocks the name as much as a folder does, since both share one namespace in the
        // parent folder.
        QTest::newRow("file takes the name") << QStringList{QStringLiteral("photos")} << QStringLiteral("photos.zip")
                                             << QStringLiteral("photos (1)");
        QTest::newRow("dotted name") << QStringList() << QStringLiteral("my.photos.zip") << QStringLiteral("my.photos");
    }

    void extract_folder_is_new()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, archive);
        QFETCH(QString, folder);
        TempTree tree;
        for (const QString& entry : existing)
            tree.add({{entry, "x"}});
        // The archive is never created in the tree: the folder's name comes from the path's text,
        // and only the candidates are looked up on disk.
        QCOMPARE(item_naming::extract_folder(tree.path(archive)), tree.path(folder));
    }

    // No name is worked out against the program's working folder, which no
    // view shows: an empty folder (a view showing none) or a relative one is
    // refused, whatever stands there.
    void names_need_a_full_folder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("no folder") << QString() << QStringLiteral("No folder is shown");
        QTest::newRow("relative") << QStringLiteral("box") << QStringLiteral("Not a full path: 'box'");
    }

    void names_need_a_full_folder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, refusal);
        // The working folder really holds "box" and "x.txt", so a lookup against it would find
        // something and the refusal cannot come from an empty place.
        TempTree working({{QStringLiteral("box/"), {}}, {QStringLiteral("x.txt"), "x"}});
        const QString was = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working.root()));
        // Without a folder the archive is the bare name "a.zip"; a leading slash here would turn
        // it into a full path in the root.
        const QString archive = folder.isEmpty() ? QStringLiteral("a.zip") : folder + QStringLiteral("/a.zip");
        const std::function<QString()> namings[] = {
            [&] { return item_naming::inside(folder, QStringLiteral("x.txt")); },
            [&] { return item_naming::paste_destination(folder, QStringLiteral("x.txt")); },
            [&] { return item_naming::extract_folder(archive); },
        };
        QStringList refusals;
        for (const std::function<QString()>& naming : namings) {
            try {
                // A call that returns instead of throwing is recorded with its result, so the loop
                // still finishes and the comparison shows which name came out.
                refusals.append(QStringLiteral("named ") + naming());
            } catch (const fsops::Error& error) {
                refusals.append(error.text());
            }
        }
        // Go back before comparing: a failed QCOMPARE returns from the method at once and would
        // leave later tests in the temporary folder.
        QVERIFY(QDir::setCurrent(was));
        QCOMPARE(refusals, QStringList({refusal, refusal, refusal}));
    }

    // The kept paths are expected shortest first, whatever order they came in.
    void outermost_drops_nested_paths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("folder and its file") << QStringList{QStringLiteral("/a/b/c.txt"), QStringLiteral("/a/b")}
                                             << QStringList{QStringLiteral("/a/b")};
        // "/a/b" is a prefix of "/a/bc" as text but not as a folder, so a match has to end at a
        // slash.
        QTest::newRow("similar prefix stays") << QStringList{QStringLiteral("/a/bc"), QStringLiteral("/a/b")}
                                              << QStringList{QStringLiteral("/a/b"), QStringLiteral("/a/bc")};
        // The root already ends in a slash; appending another before the prefix check would look
        // for "//" and miss "/x".
        QTest::newRow("root holds everything") << QStringList{QStringLiteral("/x"), QStringLiteral("/")}
                                               << QStringList{QStringLiteral("/")};
        // "/c" has two characters and goes first. The other two have four each and stay as given,
        // not in alphabetical order.
        QTest::newRow("ties keep their order")
            << QStringList{QStringLiteral("/b/2"), QStringLiteral("/a/1"), QStringLiteral("/c")}
            << QStringList{QStringLiteral("/c"), QStringLiteral("/b/2"), QStringLiteral("/a/1")};
        QTest::newRow("backslash is part of a name")
            << QStringList{QStringLiteral("/a/b"), QStringLiteral("/a/b\\c")}
            << QStringList{QStringLiteral("/a/b"), QStringLiteral("/a/b\\c")};
    }

    void outermost_drops_nested_paths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, kept);
        QCOMPARE(item_naming::outermost(paths), kept);
    }
};

// The Q_OBJECT class is declared in a .cpp file, so the moc output has to be included after it to
// supply its meta-object code.
DIRSCOPE_TEST_MAIN(TestItemNaming)
#include "tst_item_naming.moc"
