/*
 * Types file-system and archive command lines at a temporary tree, then checks both the text that
 * comes back and the entries left on disk. The table test takes its lines, expected screen and
 * expected listing from its data method and runs them through termrun. Two more tests use termrun
 * for a redirected listing and for archives whose member names point outside the destination. The
 * last one drives a session object directly, because a signal cannot be seen in termrun's output.
 * Each test builds its own tree, so their order does not matter.
 */
#include "archive_builder.h"
#include "command_fixture.h"
#include "common/file_ops.h"
#include "fs_fixture.h"
#include "terminal/session/terminal_session.h"
#include "termrun_client.h"
#include "test_env.h"

#include <QApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QTextEdit>

using command_fixture::build;
using fs_fixture::set_mtime;

// The file-system and archive commands typed into a real session: termrun
// for the screen as the user sees it, the session itself for its signals.
class TestFileCommandsSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typed_lines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("listing");
        // What the tree holds before any line is typed. Rows that add entries append to it in any
        // order, because the test sorts the list before comparing.
        const QStringList base({"Docs/", "Docs/a.txt", "Docs/sub/", "Docs/sub/b.txt", "b.py", ".git"});
        QTest::newRow("ls shows names without colour codes") << QStringList({"ls"}) << "Docs\nb.py\n" << base;
        QTest::newRow("ls -a") << QStringList({"ls -a"}) << ".git\nDocs\nb.py\n" << base;
        QTest::newRow("cd then pwd") << QStringList({"cd Docs/sub", "pwd"}) << "<root>/Docs/sub\n" << base;
        QTest::newRow("find") << QStringList({"find"})
                              << ".\n./.git\n./Docs\n./b.py\n./Docs/a.txt\n./Docs/sub\n./Docs/sub/b.txt\n" << base;
        // The upper-case pattern has to find a.txt and b.txt, so the row fails if -name starts to
        // heed letter case.
        QTest::newRow("find -type f -name") << QStringList({"find . -type f -name *.TXT"}) << "./Docs/a.txt\n./Docs/sub/b.txt\n" << base;
        QTest::newRow("rm a missing file, then a folder")
            << QStringList({"rm missing Docs"}) << "rm: cannot remove 'missing': No such file or directory\n"
                                    "rm: cannot remove 'Docs': Is a directory\n"
            << base;
        QTest::newRow("cp a tree, then into itself")
            << QStringList({"cp Docs Copy", "cp Docs Docs/sub/deeper"})
            << "cp: error: cannot copy a directory, '<root>/Docs', into itself, '<root>/Docs/sub/deeper'\n"
            << base + QStringList({"Copy/", "Copy/a.txt", "Copy/sub/", "Copy/sub/b.txt"});
        QTest::newRow("mv and mkdir")
            << QStringList({"mkdir New", "mv b.py New", "mkdir"}) << "mkdir: missing operand\n"
            << QStringList({"Docs/", "Docs/a.txt", "Docs/sub/", "Docs/sub/b.txt", "New/", "New/b.py", ".git"});
        // Creating with -v names just the operands as typed, while -tf names every member below
        // them. The missing operand is reported between the two outputs and does not stop out.tar
        // from being written.
        QTest::newRow("tar create, list")
            << QStringList({"tar -cvf out.tar Docs b.py missing; tar -tf out.tar"})
            << "Docs\nb.py\ntar: missing: Cannot stat: No such file or directory\n"
               "Docs\nDocs/a.txt\nDocs/sub\nDocs/sub/b.txt\nb.py\n"
            << base + QStringList({"out.tar"});
        // Both commands say "out" and mean out.zip. The total of 9 is 5 bytes of "alpha" plus 4 of
        // "beta"; Docs/ counts as one of the 3 files, and Docs/sub/ gets no entry of its own.
        QTest::newRow("zip, then list")
            << QStringList({"zip -r out Docs; unzip -l out"})
            << "  adding: Docs/ (stored 0%)\n  adding: Docs/a.txt\n  adding: Docs/sub/b.txt\n"
               "Archive:  out\n  Length      Date    Time    Name\n---------  ---------- -----   ----\n"
               "        0  2024-03-05 09:07   Docs/\n        5  2024-03-05 09:07   Docs/a.txt\n"
               "        4  2024-03-05 09:07   Docs/sub/b.txt\n---------                     -------\n"
               "        9                     3 files\n"
            << base + QStringList({"out.zip"});
        // With a single operand ln makes the link in the current folder under the same name, so
        // "ln -f b.py" aims at b.py itself. It must be refused before -f removes anything, and
        // b.py stays in the listing.
        QTest::newRow("chmod, chown, ln, touch")
            << QStringList({"chmod 600 b.py missing; chown x b.py; ln b.py hard.py; ln -f b.py", "touch new.txt"})
            << "chmod: cannot access 'missing': No such file or directory\nchown: not supported on Windows\n"
               "ln: 'b.py' and 'b.py' are the same file\n"
            << base + QStringList({"hard.py", "new.txt"});
        QTest::newRow("version line")
            << QStringList({"tar --version"}) << "tar (Quillbarrow Terminal) 0.1.0\n" << base;
    }

    void typed_lines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        QFETCH(QStringList, listing);
        TempTree tree;
        build(tree, {"Docs/a.txt=alpha", "Docs/sub/b.txt=beta", "b.py=print", ".git="});
        const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 30));
        // The zip listing prints these three times, so they are fixed in local time. The 30
        // seconds do not show: 09:07:30 is listed as 09:07.
        for (const char* name : {"Docs", "Docs/a.txt", "Docs/sub/b.txt"})
            set_mtime(tree.path(name), when.toSecsSinceEpoch());
        QCOMPARE(termrun_output(tree.root(), lines), screen.replace("<root>", tree.root()));
        listing.sort();
        QCOMPARE(tree.listing(), listing);
    }

    void redirected_listing_keeps_its_colours()
    {
        TempTree tree;
        build(tree, {"Docs/", "run.py", "plain", "link@plain"});
        termrun_output(tree.root(), {"ls > list.txt"});
        // The colours are kept although the output goes to a file. list.txt is not among the
        // names, so the folder has to be read before the redirect creates its target.
        QCOMPARE(tree.read_file("list.txt"),
                 QByteArray("\x1b[1;34mDocs\x1b[0m\n\x1b[1;36mlink\x1b[0m\nplain\n\x1b[1;32mrun.py\x1b[0m\n"));
    }

    void hostile_archives_typed_in()
    {
        TempTree tree;
        build(tree, {"work/", "outside/"});
        archive_builder::write_zip(tree.path("work/evil.zip"),
                                   {archive_builder::file("../../evil.txt", "1"), archive_builder::file("/abs.txt", "2"),
                                    archive_builder::symlink("lnk", "/etc")});
        archive_builder::write_tar(tree.path("work/evil.tar"),
                                   {archive_builder::file("ok.txt", "ok"), archive_builder::file("../evil.txt", "x")});
        // unzip drops the leading "../" parts and the leading "/", so "../../evil.txt" ends up as
        // out/evil.txt and "/abs.txt" as out/abs.txt.
        QCOMPARE(termrun_output(tree.path("work"), {"unzip evil -d out"}),
                 QStringLiteral("Archive:  evil\n  inflating: ../../evil.txt\n  inflating: /abs.txt\n  inflating: lnk\n"));
        // tar's message gives the destination with symbolic links resolved, so the expected text
        // must use the resolved root, which can differ when the temporary folder lies behind a
        // link.
        const QString real_root = fsops::real_path(tree.root());
        // tar does not rewrite the name as unzip does: it stops at the member that would leave the
        // folder. ok.txt comes earlier in the archive and stays extracted.
        QCOMPARE(termrun_output(tree.path("work"), {"tar -xvf evil.tar"}),
                 "ok.txt\n../evil.txt\ntar: Error: '../evil.txt' would be extracted to '" + real_root
                     + "/evil.txt', which is outside the destination\n");
        QCOMPARE(tree.listing(), QStringList({"outside/", "work/", "work/evil.tar", "work/evil.zip", "work/ok.txt",
                                              "work/out/", "work/out/abs.txt", "work/out/evil.txt", "work/out/lnk"}));
    }

    void cd_moves_the_session_and_tells_its_listeners()
    {
        TempTree tree;
        build(tree, {"Docs/", "file.txt"});
        TerminalSession session(nullptr, tree.root());
        QSignalSpy moves(&session, &TerminalSession::cwd_changed);
        session.execute_command_line(QStringLiteral("cd Docs"), false);
        QCOMPARE(session.cwd(), tree.path("Docs"));
        QCOMPARE(moves.count(), 1);
        QCOMPARE(moves.at(0).at(0).toString(), tree.path("Docs"));
        // The session now stands in Docs, so this names the file in the root. A file gets the same
        // words as a missing name, and the failed cd must not emit the signal again: the count
        // stays 1.
        session.execute_command_line(QStringLiteral("cd ../file.txt"), false);
        QCOMPARE(moves.count(), 1);
        QVERIFY(session.output_area->toPlainText().endsWith("cd: " + tree.path("file.txt") + ": No such file or directory"));
    }
};

DIRSCOPE_TEST_MAIN(TestFileCommandsSession)
#include "tst_file_commands_session.moc"
