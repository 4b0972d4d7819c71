/*
 * Checks the path functions against tables of inputs and expected results. Qt Test runs a slot
 * whose name ends in _data first, then calls the slot of the same name once per row, where QFETCH
 * reads the columns by name. A column renamed or retyped in one of the two must be changed in the
 * other as well. No row sets up a file or folder, so the expected results follow from the text of
 * the paths alone.
 */
#include "common/paths.h"
#include "test_env.h"

#include <QApplication>

class TestPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << ".";
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("double leading slash") << "//home//me/" << "/home/me";
        QTest::newRow("dots") << "/home/me/./docs/../" << "/home/me";
        QTest::newRow("dotdot above root") << "/../../a" << "/a";
        // The first ".." after "a" cancels it; the next finds only a kept ".." before it and stays
        // too, which gives "../../b". In the row above, the same surplus ".." is dropped, since
        // nothing lies above the root.
        QTest::newRow("relative dotdot kept") << "../a/../../b" << "../../b";
        QTest::newRow("relative to nothing") << "a/.." << ".";
        QTest::newRow("backslash is a name character") << "/a\\b/c" << "/a\\b/c";
    }
    void normalize()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(paths::normalize(input), expected);
    }

    void join_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/a" << "b" << "/a/b";
        QTest::newRow("base ends in separator") << "/a/" << "b" << "/a/b";
        QTest::newRow("absolute part stands alone") << "/a" << "/b" << "/b";
        // No separator may be put after an empty base: it would turn the relative "b" into "/b".
        QTest::newRow("empty base") << "" << "b" << "b";
        QTest::newRow("root") << "/" << "etc" << "/etc";
    }
    void join()
    {
        QFETCH(QString, base);
        QFETCH(QString, part);
        QFETCH(QString, expected);
        QCOMPARE(paths::join(base, part), expected);
    }

    void relative_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the folder itself") << "/a/b/" << "/a/b" << ".";
        QTest::newRow("below") << "/a/b/c/d" << "/a/b" << "c/d";
        // Both paths share "/a". The start has "b" and "c" left, so two ".." climb out of them
        // before "x/y" leads down.
        QTest::newRow("beside, climbing") << "/a/x/y" << "/a/b/c" << "../../x/y";
        QTest::newRow("above") << "/a" << "/a/b/c" << "../..";
        QTest::newRow("from the root") << "/etc/x" << "/" << "etc/x";
        QTest::newRow("normalised first") << "/a/./b/../c" << "/a//" << "c";
        // Components are compared whole. Matching characters would take "/a" as the shared part of
        // "/ab/c" and leave "b/c".
        QTest::newRow("a common prefix of a name is no common part") << "/ab/c" << "/a" << "../ab/c";
    }
    void relative()
    {
        QFETCH(QString, path);
        QFETCH(QString, start);
        QFETCH(QString, expected);
        QCOMPARE(paths::relative(path, start), expected);
    }

    void dirname_and_basename_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("base");
        QTest::newRow("file") << "/a/b.txt" << "/a" << "b.txt";
        QTest::newRow("top level") << "/a" << "/" << "a";
        QTest::newRow("root") << "/" << "/" << "";
        // The cut is at the last separator, so a trailing one leaves an empty base name. The path
        // is not normalised first, which would give "/a" and "b".
        QTest::newRow("trailing separator") << "/a/b/" << "/a/b" << "";
        QTest::newRow("relative name") << "b" << "" << "b";
        // All the separators at the cut go, or the folder would come out as "/a/".
        QTest::newRow("doubled separators") << "/a//b" << "/a" << "b";
    }
    void dirname_and_basename()
    {
        QFETCH(QString, path);
        QFETCH(QString, dir);
        QFETCH(QString, base);
        QCOMPARE(paths::dirname(path), dir);
        QCOMPARE(paths::basename(path), base);
    }

    void split_ext_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("ext");
        QTest::newRow("simple") << "report.txt" << "report" << ".txt";
        QTest::newRow("double extension") << "archive.tar.gz" << "archive.tar" << ".gz";
        QTest::newRow("trailing dot") << "file." << "file" << ".";
        QTest::newRow("dot file") << ".gitignore" << ".gitignore" << "";
        // Dots that lead the name start no extension, however many there are. A later dot does, as
        // in ".config.json" below. In each row the stem and the extension joined give the path
        // again.
        QTest::newRow("two leading dots") << "..name" << "..name" << "";
        QTest::newRow("dot file with extension") << ".config.json" << ".config" << ".json";
        QTest::newRow("no extension") << "Makefile" << "Makefile" << "";
        QTest::newRow("dot in folder only") << "/a.b/file" << "/a.b/file" << "";
        QTest::newRow("path with extension") << "/a/b.c" << "/a/b" << ".c";
    }
    void split_ext()
    {
        QFETCH(QString, path);
        QFETCH(QString, stem);
        QFETCH(QString, ext);
        const auto [got_stem, got_ext] = paths::split_ext(path);
        QCOMPARE(got_stem, stem);
        QCOMPARE(got_ext, ext);
    }

    void is_same_or_inside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ancestor");
        QTest::addColumn<bool>("inside");
        QTest::newRow("same") << "/a/b" << "/a/b/" << true;
        QTest::newRow("below") << "/a/b/c" << "/a/b" << true;
        // A plain prefix test would accept "/a/bc"; the match must end at a separator or at the
        // end of the path.
        QTest::newRow("sibling with common prefix") << "/a/bc" << "/a/b" << false;
        QTest::newRow("above") << "/a" << "/a/b" << false;
        // The root already ends in its separator. Adding another before comparing would look for
        // "//" and miss "/x".
        QTest::newRow("everything is below root") << "/x" << "/" << true;
    }
    void is_same_or_inside()
    {
        QFETCH(QString, path);
        QFETCH(QString, ancestor);
        QFETCH(bool, inside);
        QCOMPARE(paths::is_same_or_inside(path, ancestor), inside);
    }
};

DIRSCOPE_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
