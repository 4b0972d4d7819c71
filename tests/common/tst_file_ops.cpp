/*
 * Runs file and folder operations on real temporary trees and checks what is left on disk:
 * contents, modes, times, listings, and the code, path or text of errors. Apart from the umask
 * test, a test builds its own TempTree, calls fsops and reads the tree back. Conditions that a
 * disk does not give on demand are injected at the file system layer: ScopedFailure makes a named
 * operation fail for a path, and EXDEV from "rename" stands for a move between file systems. Such
 * a guard has to be alive before the call under test. A slot whose name ends in _data supplies the
 * rows for the slot of the same name without it.
 */
#include "common/file_ops.h"
#include "common/open_folder.h"
#include "common/paths.h"
#include "failing_file_system.h"
#include "fs_fixture.h"
#include "listing_while_writing.h"
#include "scoped_env.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using fsops::LinkPolicy;
using fsops::ReplacePolicy;
using fs_fixture::make_link;
using fs_fixture::mtime_of;
using fs_fixture::set_mtime;


namespace {

// Copies "dir/prog" of `tree` the way `how` names; returns the copy's path
// in the tree.
QString copy_by(const QString& how, const TempTree& tree)
{
    // The folder is copied whole, so the program lands one level deeper than in the other ways, at
    // "to/dir/prog". "to/dir" must not exist beforehand, because copy_tree refuses an existing
    // destination; callers make "to/" only.
    if (how == QLatin1String("copy in a folder")) {
        fsops::copy_tree(tree.path("dir"), tree.path("to/dir"), LinkPolicy::FollowLinks);
        return QStringLiteral("to/dir/prog");
    }
    const QString copy = tree.path("to/prog");
    if (how == QLatin1String("copy")) {
        fsops::copy_file(tree.path("dir/prog"), copy, ReplacePolicy::NeverReplace);
    } else if (how == QLatin1String("copy replacing")) {
        fsops::copy_file(tree.path("dir/prog"), copy, ReplacePolicy::Replace);
    } else if (how == QLatin1String("copy onto an existing file")) {
        // Leaves an empty file at the destination. The QFile is a temporary that closes at the end
        // of this statement, so the copy meets a plain existing file that nobody holds open.
        QFile(copy).open(QIODevice::WriteOnly);
        fsops::copy_file(tree.path("dir/prog"), copy, ReplacePolicy::Replace);
    } else {
        // Any name not matched above ends here, a misspelt one too. A plain rename would copy
        // nothing, so the caller must already have made "rename" of "dir/prog" fail with EXDEV.
        fsops::move(tree.path("dir/prog"), copy, ReplacePolicy::NeverReplace);
    }
    return QStringLiteral("to/prog");
}

// Once the data of `source` is copied, moves the file being written to
// `moved_to` and puts a link to `victim` under its name, as another user
// could in a folder both may write. `source` stands on another file system
// than its copies, so a move of it copies; and that file system cannot make
// a file without a name, so a new copy has a temporary one meanwhile.
class SwapAfterCopy : public NoUnnamedFilesFailing {
public:
    // The base is initialised before the members, so it still receives the full `source`; only
    // afterwards is the parameter moved into m_source.
    SwapAfterCopy(QString source, QString victim, QString moved_to)
        : NoUnnamedFilesFailing(QStringLiteral("rename"), source, EXDEV)
        , m_source(std::move(source))
        , m_victim(std::move(victim))
        , m_moved_to(std::move(moved_to))
    {
    }
    // A test has to check this: with no swap made, nothing could have reached the victim and its
    // checks would pass for no reason.
    bool swapped() const { return m_swapped; }

    // Does the real copying first, then the swap, and hands back the result of the copying
    // unchanged, so the caller notices nothing. The swap thus falls between the writing of data
    // and whatever the caller does next with the file, such as setting its mode.
    int copy_data(int from_fd, int to_fd) override
    {
        const int copied = FailingFileSystem::copy_data(from_fd, to_fd);
        // Copies from other sources pass through untouched. Once the swap has worked, later calls
        // for the same file leave the names alone, since a second swap would move the link instead
        // of the copy.
        if (m_swapped || fs_fixture::path_of_descriptor(from_fd) != m_source)
            return copied;
        // The name is asked of the open descriptor, because a copy under a temporary name has one
        // that the test cannot know beforehand.
        const QByteArray written = QFile::encodeName(fs_fixture::path_of_descriptor(to_fd));
        // The rename comes first, as symlink fails with EEXIST while the name is taken. The
        // caller's descriptor still refers to the moved file, whatever its name now leads to. The
        // flag is set only if both steps worked.
        m_swapped = ::rename(written.constData(), QFile::encodeName(m_moved_to).constData()) == 0
            && ::symlink(QFile::encodeName(m_victim).constData(), written.constData()) == 0;
        return copied;
    }

private:
    // Compared with the path found behind from_fd, so it has to be spelled the way
    // path_of_descriptor gives it.
    QString m_source;
    QString m_victim;
    QString m_moved_to;
    bool m_swapped = false;
};

} // namespace

// Qt Test runs the private slots as tests. The class has no fields, so a test keeps its state in
// locals and does not depend on another having run before it.
class TestFileOps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The mask is read as it stands, never cleared for a moment.
    void the_umask_is_read_without_changing_it()
    {
        // umask cannot be read without being set; it returns the mask it replaces. That old mask
        // is kept here to be put back below.
        const mode_t before = ::umask(027);
        QCOMPARE(fsops::current_umask(), mode_t(027));
        // Does two things in one call: it restores the old mask, and the value it returns shows
        // that current_umask left 027 in place.
        QCOMPARE(::umask(before), mode_t(027));
    }

    // The source holds a file, a folder, a link to a file and a link to a folder outside it. The
    // destination's parent "deep" does not exist, so the copy has to make it as well.
    void copy_tree_copies_contents_modes_and_times_following_links()
    {
        TempTree tree({{"src/a.txt", "alpha"}, {"src/sub/b.txt", "beta"}, {"outside/o.txt", "out"}});
        ::chmod(tree.path("src/a.txt").toUtf8().constData(), 0751);
        set_mtime(tree.path("src/sub/b.txt"), 1500000000);
        set_mtime(tree.path("src/sub"), 1400000000);
        make_link(tree.path("src/a.txt"), tree.path("src/file_link"));
        make_link(tree.path("outside"), tree.path("src/dir_link"));

        fsops::copy_tree(tree.path("src"), tree.path("deep/copy"), LinkPolicy::FollowLinks);

        QCOMPARE(tree.read_file("deep/copy/a.txt"), QByteArray("alpha"));
        QCOMPARE(tree.read_file("deep/copy/sub/b.txt"), QByteArray("beta"));
        // The mask 07777 drops the file type and keeps the permission, set-ID and sticky bits.
        // 0751 cannot come from defaults: with a umask of 022 a new file gets 0644 from 0666, or
        // 0755 from 0777.
        QCOMPARE(fsops::status(tree.path("deep/copy/a.txt"))->st_mode & 07777, 0751u);
        QCOMPARE(mtime_of(tree.path("deep/copy/sub/b.txt")), 1500000000);
        // Making "b.txt" in the copied folder sets that folder's time to now. The old time
        // survives only if a folder gets its time after its contents are in place.
        QCOMPARE(mtime_of(tree.path("deep/copy/sub")), 1400000000);
        // Reading the contents would succeed through a link too, so the kind of entry is checked
        // separately from the data.
        QVERIFY(!fsops::is_symlink(tree.path("deep/copy/file_link")));
        QCOMPARE(tree.read_file("deep/copy/file_link"), QByteArray("alpha"));
        QVERIFY(!fsops::is_symlink(tree.path("deep/copy/dir_link")));
        QCOMPARE(tree.read_file("deep/copy/dir_link/o.txt"), QByteArray("out"));
    }

    void copy_tree_can_keep_links_as_links()
    {
        TempTree tree(QList<TempTree::Entry>{{"src/a.txt", "alpha"}});
        // One link is relative and one leads nowhere. Keeping links means copying their text
        // without looking at the target, so the dangling one must not count as a failure.
        make_link(QStringLiteral("a.txt"), tree.path("src/rel"));
        make_link(QStringLiteral("missing"), tree.path("src/dangling"));

        fsops::copy_tree(tree.path("src"), tree.path("copy"), LinkPolicy::KeepLinks);

        // The text is the same but its meaning moves along: in the copy, "a.txt" leads to the
        // copy's own file, not to the one in "src".
        QCOMPARE(fsops::read_link(tree.path("copy/rel")), QStringLiteral("a.txt"));
        QCOMPARE(fsops::read_link(tree.path("copy/dangling")), QStringLiteral("missing"));
    }

    void copy_tree_onto_an_existing_destination_copies_nothing()
    {
        TempTree tree({{"src/a.txt", "alpha"}, {"dst/keep.txt", "keep"}});
        // An existing folder is refused, not merged into or filled with a "dst/src". The listing
        // below would show either.
        QVERIFY_THROWS_EXCEPTION(fsops::Error, fsops::copy_tree(tree.path("src"), tree.path("dst"), LinkPolicy::FollowLinks));
        QCOMPARE(tree.listing(), QStringList({"dst/", "dst/keep.txt", "src/", "src/a.txt"}));
    }

    void copy_tree_refuses_a_copy_into_itself_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::newRow("the folder itself") << "src";
        QTest::newRow("a new folder inside") << "src/a/b";
        // "via" leads to "src/a", so the copy would land in "src/a/new". Comparing the two paths
        // as text would not reveal that; their real places have to be compared.
        QTest::newRow("inside, reached through a link") << "via/new";
    }

    void copy_tree_refuses_a_copy_into_itself()
    {
        QFETCH(QString, destination);
        TempTree tree(QList<TempTree::Entry>{{"src/a/f.txt", "x"}});
        make_link(tree.path("src/a"), tree.path("via"));
        // Taken after the link is made, so that it belongs to both listings. For "src/a/b", the
        // comparison at the end also shows that no empty folder was made before the refusal.
        const QStringList before = tree.listing();
        try {
            fsops::copy_tree(tree.path("src"), tree.path(destination), LinkPolicy::FollowLinks);
            // QFAIL does not throw an fsops::Error, so the catch below cannot swallow it.
            QFAIL("the copy into itself was made");
        } catch (const fsops::Error& error) {
            // The message quotes the paths as they were passed in: "via/new" is reported as such,
            // not as the "src/a/new" it stands for.
            QCOMPARE(error.text(), QStringLiteral("cannot copy a directory, '") + tree.path("src")
                                       + QStringLiteral("', into itself, '") + tree.path(destination) + "'");
        }
        QCOMPARE(tree.listing(), before);
    }

    // A folder reached through a link has its own ".." elsewhere: once the
    // copy has let go of the folder holding the link, it finds that folder
    // again from the top, down the same names.
    void copy_tree_follows_a_link_deeper_than_the_levels_it_holds()
    {
        // Seven folders lie on the way down to "f": src, d1, l and e1 to e4. With two levels held,
        // the copy must find "d1" and "src" again on its way up; "z.txt", "after.txt" and the time
        // of "d1" show that both were still finished properly.
        TempTree tree({{"src/d1/z.txt", "zeta"}, {"src/after.txt", "after"}, {"elsewhere/e1/e2/e3/e4/f", "f"}});
        make_link(tree.path("elsewhere"), tree.path("src/d1/l"));
        set_mtime(tree.path("src/d1"), 1400000000);
        // Must be in place before the copy starts. Without the low limit the tree would not be
        // deep enough to make the copy let go of a folder.
        const fsops::ScopedHeldLevels held(2);

        fsops::copy_tree(tree.path("src"), tree.path("copy"), LinkPolicy::FollowLinks);

        QCOMPARE(tree.read_file("copy/d1/l/e1/e2/e3/e4/f"), QByteArray("f"));
        QCOMPARE(tree.read_file("copy/d1/z.txt"), QByteArray("zeta"));
        QCOMPARE(tree.read_file("copy/after.txt"), QByteArray("after"));
        QCOMPARE(mtime_of(tree.path("copy/d1")), 1400000000);
    }

    void copy_tree_stops_at_link_loops_and_gathers_failures()
    {
        TempTree tree({{"src/a.txt", "alpha"}, {"src/sub/b.txt", "beta"}, {"src/z.txt", "zeta"}});
        // ".." seen from "src/sub" is "src", a folder the copy is already inside. Following it
        // would give sub/up/sub/up without end.
        make_link(QStringLiteral(".."), tree.path("src/sub/up"));
        make_link(QStringLiteral("nowhere"), tree.path("src/dangling"));
        // Injected instead of set through the file's mode, which would not stop root from reading
        // it. With no error number given, the failure reads "Permission denied" below.
        ScopedFailure failure(QStringLiteral("open_file"), QStringLiteral("src/z.txt"));

        try {
            fsops::copy_tree(tree.path("src"), tree.path("copy"), LinkPolicy::FollowLinks);
            QFAIL("no failure was reported");
        } catch (const fsops::TreeCopyError& error) {
            QStringList sources;
            // Shortens a failure to its path in the tree and the reason up to the first colon.
            // With a root of "/tmp/x", six characters long, mid(7) skips the root and its slash
            // and turns "/tmp/x/src/z.txt" into "src/z.txt".
            for (const auto& f : error.failures())
                sources.append(f.source.mid(tree.root().size() + 1) + " | " + f.reason.section(':', 0, 0));
            // A folder's entries come in no fixed order, so neither do the failures; sorting makes
            // them comparable.
            sources.sort();
            QCOMPARE(sources, QStringList({"src/dangling | No such file or directory",
                                           "src/sub/up | symbolic link loop",
                                           "src/z.txt | Permission denied"}));
            QVERIFY(error.text().contains(tree.path("copy/sub/up")));
        }
        // The error comes at the end, not in place of the copy: whatever could be read is there,
        // and the looping link has left no folder behind.
        QCOMPARE(tree.read_file("copy/a.txt"), QByteArray("alpha"));
        QCOMPARE(tree.read_file("copy/sub/b.txt"), QByteArray("beta"));
        QVERIFY(!tree.exists("copy/sub/up"));
    }

    void copy_file_replaces_or_refuses_as_asked()
    {
        TempTree tree({{"a.txt", "new"}, {"b.txt", "old"}, {"outside.txt", "untouched"}});
        set_mtime(tree.path("a.txt"), 1600000000);
        make_link(tree.path("outside.txt"), tree.path("link.txt"));

        QVERIFY_THROWS_EXCEPTION(fsops::Error, fsops::copy_file(tree.path("a.txt"), tree.path("b.txt"), ReplacePolicy::NeverReplace));
        // The link itself counts as something that exists. Had the copy opened the name for
        // writing, the data would have gone through it into "outside.txt", which is checked below.
        QVERIFY_THROWS_EXCEPTION(fsops::Error, fsops::copy_file(tree.path("a.txt"), tree.path("link.txt"), ReplacePolicy::NeverReplace));
        QCOMPARE(tree.read_file("b.txt"), QByteArray("old"));
        QCOMPARE(tree.read_file("outside.txt"), QByteArray("untouched"));

        fsops::copy_file(tree.path("a.txt"), tree.path("b.txt"), ReplacePolicy::Replace);
        QCOMPARE(tree.read_file("b.txt"), QByteArray("new"));
        // A replaced file takes the source's time along with its data, just as a new copy does.
        QCOMPARE(mtime_of(tree.path("b.txt")), 1600000000);
    }

    void copy_file_onto_itself_is_an_error_and_keeps_the_file()
    {
        TempTree tree(QList<TempTree::Entry>{{"a.txt", "data"}});
        ::link(tree.path("a.txt").toUtf8().constData(), tree.path("hard.txt").toUtf8().constData());
        // "hard.txt" is a second name for the same file, so comparing paths would not find the
        // clash. Emptying the destination before writing would then destroy the source, which is
        // why the contents are checked after both attempts.
        for (const char* other : {"a.txt", "hard.txt"}) {
            try {
                fsops::copy_file(tree.path("a.txt"), tree.path(other), ReplacePolicy::Replace);
                QFAIL("copied onto itself");
            } catch (const fsops::Error& error) {
                QVERIFY(error.text().endsWith("are the same file"));
            }
        }
        QCOMPARE(tree.read_file("a.txt"), QByteArray("data"));
    }

    void remove_tree_never_follows_links_out_of_the_tree()
    {
        TempTree tree({{"doomed/sub/a.txt", "a"}, {"keep/k.txt", "k"}});
        // One link leads to a folder and one to a file, both outside the doomed tree. The links
        // have to go while their targets stay.
        make_link(tree.path("keep"), tree.path("doomed/sub/to_keep"));
        make_link(tree.path("keep/k.txt"), tree.path("doomed/to_file"));

        fsops::remove_tree(tree.path("doomed"));
        QCOMPARE(tree.listing(), QStringList({"keep/", "keep/k.txt"}));

        make_link(tree.path("keep"), tree.path("link_to_folder"));
        // Given a link as the top of the tree, remove_tree refuses it: neither the link nor the
        // folder behind it is removed.
        QVERIFY_THROWS_EXCEPTION(fsops::Error, fsops::remove_tree(tree.path("link_to_folder")));
        QCOMPARE(tree.listing(), QStringList({"keep/", "keep/k.txt", "link_to_folder"}));
    }

    void remove_tree_stops_at_the_first_failure()
    {
        TempTree tree({{"doomed/a/1.txt", "1"}, {"doomed/a/2.txt", "2"}});
        ScopedFailure failure(QStringLiteral("unlink"), QStringLiteral("1.txt"), EBUSY);
        try {
            fsops::remove_tree(tree.path("doomed"));
            QFAIL("the failure was not reported");
        } catch (const fsops::Error& error) {
            QCOMPARE(error.code(), EBUSY);
            // The error names the entry that could not be removed, not the folder that was asked
            // for.
            QCOMPARE(error.path(), tree.path("doomed/a/1.txt"));
        }
        // Only the entry that failed is sure to be left. "2.txt" may already be gone if it was
        // reached first, so nothing is said about it.
        QVERIFY(tree.exists("doomed/a/1.txt"));
    }

    void move_renames_into_folders_and_refuses_what_exists()
    {
        TempTree tree({{"a.txt", "a"}, {"Docs/", ""}, {"b.txt", "b"}});
        // An existing folder as destination means a move into it under the source's own name, here
        // "Docs/a.txt". The folder itself is not replaced, even with Replace.
        fsops::move(tree.path("a.txt"), tree.path("Docs"), ReplacePolicy::Replace);
        QCOMPARE(tree.read_file("Docs/a.txt"), QByteArray("a"));

        tree.write_file("a.txt", "second");
        // Replace covers the destination that was named, not a file found inside it: "Docs/a.txt"
        // already exists and is kept. Naming the file itself, as with "b.txt" below, does replace
        // it.
        QVERIFY_THROWS_EXCEPTION(fsops::Error, fsops::move(tree.path("a.txt"), tree.path("Docs"), ReplacePolicy::Replace));
        QCOMPARE(tree.read_file("Docs/a.txt"), QByteArray("a"));

        QVERIFY_THROWS_EXCEPTION(fsops::Error, fsops::move(tree.path("a.txt"), tree.path("b.txt"), ReplacePolicy::NeverReplace));
        QCOMPARE(tree.read_file("b.txt"), QByteArray("b"));
        fsops::move(tree.path("a.txt"), tree.path("b.txt"), ReplacePolicy::Replace);
        QCOMPARE(tree.read_file("b.txt"), QByteArray("second"));
        QVERIFY(!tree.exists("a.txt"));
    }

    void move_across_file_systems_copies_then_removes()
    {
        TempTree tree({{"dir/f.txt", "f"}, {"dir/sub/g.txt", "g"}, {"file.txt", "x"}, {"to/", ""}});
        make_link(QStringLiteral("f.txt"), tree.path("dir/link"));
        // The sources stand on another file system than their destinations.
        ScopedFailure cross_device(QStringLiteral("rename"), tree.path("dir"), EXDEV);
        // The same guard covers a second path, so both the folder and the single file are forced
        // to go by copying.
        cross_device.also_fail(QStringLiteral("rename"), tree.path("file.txt"), EXDEV);

        fsops::move(tree.path("dir"), tree.path("to"), ReplacePolicy::NeverReplace);
        fsops::move(tree.path("file.txt"), tree.path("to/moved.txt"), ReplacePolicy::Replace);

        // "dir" and "file.txt" are missing from the listing, so the sources went once they were
        // copied. The folder landed inside the existing "to" as "to/dir".
        QCOMPARE(tree.listing(), QStringList({"to/", "to/dir/", "to/dir/f.txt", "to/dir/link", "to/dir/sub/",
                                              "to/dir/sub/g.txt", "to/moved.txt"}));
        QCOMPARE(fsops::read_link(tree.path("to/dir/link")), QStringLiteral("f.txt"));
    }

    // The link moved is made before the entry it replaces goes.
    void a_link_moved_across_file_systems_that_cannot_be_made_keeps_the_file_there()
    {
        TempTree tree({{"from/", ""}, {"to/link", "kept"}});
        make_link(QStringLiteral("anywhere"), tree.path("from/link"));
        ScopedFailure cross_device(QStringLiteral("rename"), tree.path("from/link"), EXDEV);
        // The rename fails with EXDEV and then the new link with EIO. Removing "to/link" before
        // making its successor would lose "kept" for good at this point.
        cross_device.also_fail(QStringLiteral("symlink"), tree.path("to/"), EIO);
        QVERIFY_THROWS_EXCEPTION(fsops::Error, fsops::move(tree.path("from/link"), tree.path("to/link"), ReplacePolicy::Replace));
        QCOMPARE(tree.read_file("to/link"), QByteArray("kept"));
        // The source link is still there too, so a failed move can simply be tried again, and no
        // temporary entry is left in "to/".
        QCOMPARE(tree.listing(), QStringList({"from/", "from/link", "to/", "to/link"}));
    }

    void a_move_across_file_systems_cut_short_leaves_no_part_behind_data()
    {
        QTest::addColumn<int>("policy");
        QTest::newRow("never replacing") << int(ReplacePolicy::NeverReplace);
        QTest::newRow("replacing") << int(ReplacePolicy::Replace);
    }

    void a_move_across_file_systems_cut_short_leaves_no_part_behind()
    {
        QFETCH(int, policy);
        TempTree tree({{"from/big.bin", QByteArray(100000, 'b')}, {"to/", ""}});
        ScopedFailure full_disk(QStringLiteral("rename"), tree.path("from/big.bin"), EXDEV);
        // The data fails to arrive after the destination has been opened. Whatever was made for it
        // in "to/" has to be cleared away again.
        full_disk.also_fail(QStringLiteral("copy_data"), tree.path("to/"), ENOSPC);
        try {
            fsops::move(tree.path("from/big.bin"), tree.path("to"), ReplacePolicy(policy));
            QFAIL("the move was reported done");
        } catch (const fsops::Error& error) {
            QCOMPARE(error.code(), ENOSPC);
        }
        // One failed rename and one failed copy. This shows that the move did get as far as
        // copying, and that it gave up at the first ENOSPC.
        QCOMPARE(full_disk.failures(), 2);
        QCOMPARE(tree.listing(), QStringList({"from/", "from/big.bin", "to/"}));
        QCOMPARE(tree.read_file("from/big.bin").size(), 100000);
    }

    // A copy that does not keep its source's owner would give that owner's
    // set-ID rights to its own: it loses those bits, whatever makes it.
    void copy_of_another_owners_file_loses_set_id_bits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("other_owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<uint>("copy_mode");
        for (const char* how : {"copy", "copy replacing", "copy onto an existing file", "copy in a folder",
                                "move across file systems"}) {
            // 04755 is 04000, the set-user-ID bit, plus 0755. The copy belongs to whoever runs the
            // test, so only 0755 may remain. The group row does the same with 02000, going from
            // 02750 to 0750.
            QTest::addRow("%s: set-user-ID of another user", how) << how << true << 04755u << 0755u;
            QTest::addRow("%s: set-group-ID of another group", how) << how << true << 02750u << 0750u;
            QTest::addRow("%s: plain program of another user", how) << how << true << 0755u << 0755u;
            // The counterpart: with the same owner the bit stays, so dropping set-ID bits from
            // every copy would fail here.
            QTest::addRow("%s: own set-user-ID", how) << how << false << 04750u << 04750u;
        }
    }
    void copy_of_another_owners_file_loses_set_id_bits()
    {
        QFETCH(QString, how);
        QFETCH(bool, other_owner);
        QFETCH(uint, mode);
        QFETCH(uint, copy_mode);
        // Rows with the user's own file still run without root; only those that need chown are
        // skipped.
        if (other_owner && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        TempTree tree({{"dir/prog", "run"}, {"to/", ""}});
        const QByteArray source = QFile::encodeName(tree.path("dir/prog"));
        if (other_owner)
            QCOMPARE(::chown(source.constData(), 4321, 4322), 0);
        // Comes after the chown, because a change of owner can clear set-ID bits and the test
        // would then start from a file that has none to lose.
        QCOMPARE(::chmod(source.constData(), mode), 0);
        // A real rename would keep the file itself, with its owner and bits. The failure forces
        // the move to make a new file, which is the case under test.
        ScopedFailure cross_device(QStringLiteral("rename"), tree.path("dir/prog"), EXDEV);

        const QString copy = copy_by(how, tree);
        struct stat made {};
        QCOMPARE(::stat(QFile::encodeName(tree.path(copy)).constData(), &made), 0);
        QCOMPARE(made.st_mode & 07777, copy_mode);
        QCOMPARE(tree.read_file(copy), QByteArray("run"));
    }

    // Another user swaps the copy's name for a link to a file of the user's
    // while the data is written: the copy's mode and times still go to the
    // copy, never to what the name leads to.
    void a_copy_takes_its_mode_and_times_through_the_open_file_data()
    {
        QTest::addColumn<QString>("how");
        for (const char* how : {"copy", "copy replacing", "copy onto an existing file", "copy in a folder",
                                "move across file systems"})
            QTest::newRow(how) << how;
    }
    void a_copy_takes_its_mode_and_times_through_the_open_file()
    {
        QFETCH(QString, how);
        TempTree tree({{"dir/prog", "run"}, {"to/", ""}, {"victim", "mine"}});
        const QByteArray source = QFile::encodeName(tree.path("dir/prog"));
        QCOMPARE(::chmod(source.constData(), 04755), 0);
        set_mtime(tree.path("dir/prog"), 1500000000);
        // The victim's mode and time differ from the source's 04755 and 1500000000, so a value set
        // through the swapped name would show on it.
        QCOMPARE(::chmod(QFile::encodeName(tree.path("victim")).constData(), 0600), 0);
        set_mtime(tree.path("victim"), 1600000000);
        SwapAfterCopy swap(tree.path("dir/prog"), tree.path("victim"), tree.path("moved"));
        // Declared after `swap`, so it ends first and the override is gone before the object it
        // points to.
        platform::ScopedOverride<fsops::FileSystem> seam(swap);

        // The returned path is not used. The swap has renamed the copy, so the file to look at is
        // "moved", not what stands at the destination.
        copy_by(how, tree);

        QVERIFY(swap.swapped());
        QCOMPARE(fs_fixture::mode_of(tree.path("victim")), 0600u);
        QCOMPARE(mtime_of(tree.path("victim")), 1600000000);
        // The file received its mode and time although its name had been taken away, which works
        // only through the descriptor that was open all along.
        QCOMPARE(fs_fixture::mode_of(tree.path("moved")), 04755u);
        QCOMPARE(mtime_of(tree.path("moved")), 1500000000);
    }

    void move_refuses_a_folder_into_itself()
    {
        TempTree tree(QList<TempTree::Entry>{{"dir/sub/", ""}});
        try {
            // "dir/sub" is an existing folder, so the move would end at "dir/sub/dir", inside its
            // own source.
            fsops::move(tree.path("dir"), tree.path("dir/sub"), ReplacePolicy::Replace);
            QFAIL("moved into itself");
        } catch (const fsops::Error& error) {
            QVERIFY2(error.text().contains("into itself"), qPrintable(error.text()));
        }
        QCOMPARE(tree.listing(), QStringList({"dir/", "dir/sub/"}));
    }

    void rename_without_replacing_leaves_the_destination()
    {
        TempTree tree({{"a", "a"}, {"b", "b"}});
        QVERIFY_THROWS_EXCEPTION(fsops::Error, fsops::rename(tree.path("a"), tree.path("b"), ReplacePolicy::NeverReplace));
        QCOMPARE(tree.read_file("b"), QByteArray("b"));
        // The same policy lets the rename through when the name is free, so the refusal above was
        // due to "b" alone.
        fsops::rename(tree.path("a"), tree.path("c"), ReplacePolicy::NeverReplace);
        QCOMPARE(tree.listing(), QStringList({"b", "c"}));
    }

    void write_replacing_data()
    {
        QTest::addColumn<QString>("name");
        // write_fails makes the writer itself throw; refused marks names that hold something which
        // must not be replaced. In both cases an fsops::Error is expected and the tree must stay
        // as it was.
        QTest::addColumn<bool>("write_fails");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("replaces a file") << "old.txt" << false << false << QByteArray("new");
        // Names are commonly limited to 255 bytes. A temporary name built as "." + name + ".part-"
        // would already take 1 + 250 + 6 = 257, so a long name has to be shortened or not used in
        // it.
        QTest::newRow("a long name") << QString(250, QLatin1Char('n')) << false << false << QByteArray("new");
        QTest::newRow("replaces a link, not its target") << "link" << false << false << QByteArray("new");
        QTest::newRow("a failed write keeps the old file") << "old.txt" << true << false << QByteArray("old");
        QTest::newRow("a folder stays") << "folder" << false << true << QByteArray();
        QTest::newRow("a named pipe stays") << "pipe" << false << true << QByteArray();
    }

    void write_replacing()
    {
        QFETCH(QString, name);
        QFETCH(bool, write_fails);
        QFETCH(bool, refused);
        QFETCH(QByteArray, expected);
        TempTree tree({{"old.txt", "old"}, {"target.txt", "target"}, {"folder/", ""}});
        make_link(QStringLiteral("target.txt"), tree.path("link"));
        QCOMPARE(::mkfifo(QFile::encodeName(tree.path("pipe")).constData(), 0644), 0);
        const QStringList before = tree.listing();
        // The inode number tells the same entry from a new one of the same kind. It is read
        // without following links or opening the pipe, and is used only in refused rows.
        const ino_t there = refused ? fs_fixture::link_status_of(tree.path(name)).st_ino : 0;
        try {
            fsops::write_replacing(tree.path(name), 0640, [&](int fd) {
                // The bytes are written before the error is thrown, so there is a started file to
                // discard; none of it may show under the final name.
                QCOMPARE(::write(fd, "new", 3), 3);
                if (write_fails)
                    throw fsops::Error(EIO, QStringLiteral("Input/output error"));
            });
            // Reached only if the call returned normally, so a row that expects an error fails
            // here.
            QVERIFY(!write_fails && !refused);
        } catch (const fsops::Error&) {
            QVERIFY(write_fails || refused);
            QCOMPARE(tree.listing(), before);
        }
        QCOMPARE(tree.read_file("target.txt"), QByteArray("target"));
        // Leaves before the file is read: opening a named pipe for reading waits until someone
        // opens it for writing.
        if (refused) {
            QCOMPARE(fs_fixture::link_status_of(tree.path(name)).st_ino, there);
            return;
        }
        QCOMPARE(tree.read_file(name), expected);
        // A new file gets the mode passed in. After a failed write the old file is still there
        // with a mode of its own, so it is not compared.
        if (!write_fails)
            QCOMPARE(fsops::link_status(tree.path(name))->st_mode & 07777, 0640u);
    }

    // What stands at the name is looked at again once the file is written:
    // a named pipe put there meanwhile is not replaced either.
    void write_replacing_leaves_a_pipe_put_there_meanwhile()
    {
        TempTree tree;
        const QString path = tree.path("theme.json");
        try {
            // The name is free when the call starts. The pipe appears from within the writer,
            // after any first look at the name and before the finished file is put there.
            fsops::write_replacing(path, 0644, [&](int) {
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
            });
            QFAIL("the pipe was replaced");
        } catch (const fsops::Error& error) {
            QCOMPARE(error.text(), "Not a regular file: '" + path + "'");
        }
        QVERIFY(S_ISFIFO(fs_fixture::link_status_of(path).st_mode));
        // The pipe is the only entry, so the file written for nothing was cleared away.
        QCOMPARE(tree.listing(), QStringList{"theme.json"});
    }

    // A copy, or a file written to replace one, has no name until it is
    // complete, so a process killed meanwhile leaves nothing beside its
    // destination; where the file system cannot make a file without a name,
    // it has a hidden temporary one meanwhile.
    void nothing_beside_a_file_being_written_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("copy") << "copy" << true;
        QTest::newRow("write replacing") << "write replacing" << true;
        QTest::newRow("copy, without unnamed files") << "copy" << false;
        QTest::newRow("write replacing, without unnamed files") << "write replacing" << false;
    }
    void nothing_beside_a_file_being_written()
    {
        QFETCH(QString, how);
        QFETCH(bool, unnamed);
        TempTree tree({{"a.txt", "new"}, {"to/b.txt", "old"}});
        const bool copy = how == QLatin1String("copy");
        // Stays empty if no listing was taken while data was written, which is not the same as a
        // listing without names.
        std::optional<QStringList> halfway;
        {
            // The block limits the listing's life to the one operation. Its names are copied out
            // before it ends, and the final checks run without it.
            const ListingWhileWriting listing(tree.path("to"), unnamed ? ListingWhileWriting::UnnamedFiles::Made
                                                                       : ListingWhileWriting::UnnamedFiles::NotMade);
            if (copy)
                fsops::copy_file(tree.path("a.txt"), tree.path("to/c.txt"), ReplacePolicy::NeverReplace);
            else
                fsops::write_replacing(tree.path("to/b.txt"), 0644, QByteArray("new"));
            halfway = listing.names();
        }
        QVERIFY(halfway);
        if (unnamed) {
            // "b.txt" alone in both cases: a new "c.txt" is not visible yet, and a replacement for
            // "b.txt" has not shown up beside it.
            QCOMPARE(*halfway, QStringList{"b.txt"});
        } else {
            QCOMPARE(halfway->size(), 2);
            // Counts on the temporary name being listed first; in byte order "." (0x2e) stands
            // before "b" (0x62). The part after the prefix varies and is left open.
            QVERIFY2(halfway->first().startsWith(copy ? ".c.txt.part-" : ".b.txt.part-"), qPrintable(halfway->join(' ')));
        }
        QCOMPARE(tree.read_file(copy ? "to/c.txt" : "to/b.txt"), QByteArray("new"));
        QCOMPARE(tree.listing(), copy ? QStringList({"a.txt", "to/", "to/b.txt", "to/c.txt"})
                                      : QStringList({"a.txt", "to/", "to/b.txt"}));
    }

    void real_path_resolves_links_and_keeps_a_missing_tail()
    {
        TempTree tree(QList<TempTree::Entry>{{"real/", ""}});
        make_link(QStringLiteral("real"), tree.path("alias"));
        make_link(QStringLiteral("../.."), tree.path("real/up"));
        // The temporary root may itself lie behind a link, so the expected paths start from its
        // resolved form.
        const QString root = fsops::real_path(tree.root());
        QCOMPARE(fsops::real_path(tree.path("alias/missing/x")), root + "/real/missing/x");
        // "alias" leads to "real", and "up" climbs two levels from there: first to the root, then
        // to its parent. The missing "y" is added to that parent.
        QCOMPARE(fsops::real_path(tree.path("alias/up/y")), fsops::real_path(tree.root() + "/..") + "/y");
    }

    void entry_path_follows_the_folder_part_only_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("entry");
        QTest::newRow("a link as the last name stays") << "alias" << "alias";
        QTest::newRow("a link in the folder part is followed") << "alias/f" << "real/f";
        // "deep_link" leads to "real/a/b"; one ".." gives "real/a", the next "real", hence
        // "real/g". Cancelling names as text would climb out of the root instead.
        QTest::newRow("'..' climbs from where a link leads") << "deep_link/../../g" << "real/g";
        QTest::newRow("a trailing separator") << "alias/" << "alias";
        // ".." names no entry of its own, so it is followed: "alias" is "real", and its parent is
        // the root, written here as an empty entry.
        QTest::newRow("'..' last is resolved") << "alias/.." << "";
    }

    void entry_path_follows_the_folder_part_only()
    {
        QFETCH(QString, path);
        QFETCH(QString, entry);
        TempTree tree(QList<TempTree::Entry>{{"real/a/b/", ""}});
        make_link(QStringLiteral("real"), tree.path("alias"));
        make_link(QStringLiteral("real/a/b"), tree.path("deep_link"));
        const QString root = fsops::real_path(tree.root());
        QCOMPARE(fsops::entry_path(tree.path(path)), entry.isEmpty() ? root : root + "/" + entry);
    }

    // The folder for temporary files is read from TMPDIR as its bytes: a
    // private folder is made there, never in its twin with U+FFFD in the
    // name, which Qt's reading of TMPDIR would name.
    void a_temporary_folder_is_made_in_tmpdir_by_its_bytes()
    {
        TempTree tree({{QStringLiteral("t\uFFFD/"), {}}});
        // The byte e9 alone is not valid UTF-8, so the path is put together as bytes; a QString
        // literal could not state it.
        const QByteArray temp = fsops::encode(tree.root()) + "/t\xe9";
        QCOMPARE(::mkdir(temp.constData(), 0755), 0);
        const ScopedEnv tmpdir("TMPDIR", temp);
        const QString made = fsops::make_temporary_folder(QStringLiteral("test-"));
        QCOMPARE(paths::dirname(made), fsops::decode(temp));
        QVERIFY(paths::basename(made).startsWith(QStringLiteral("test-")));
        QCOMPARE(fsops::status(made)->st_mode & 07777, 0700u);
        // The twin was there to be used by mistake. Its being empty shows that the bytes were
        // never turned into U+FFFD on the way.
        QCOMPARE(fsops::list_dir(tree.path(QStringLiteral("t\uFFFD"))), QStringList());
        fsops::remove_tree(fsops::decode(temp));
    }

    void walk_lists_links_to_folders_without_entering_them()
    {
        TempTree tree({{"top/a/f.txt", "f"}, {"top/g.txt", "g"}, {"elsewhere/e.txt", "e"}});
        make_link(tree.path("elsewhere"), tree.path("top/link"));
        // Sorts and joins the names, because entries come in no fixed order. They are held as
        // bytes and need decoding first.
        const auto names = [](const QList<fsops::FolderEntry>& entries) {
            QStringList listed;
            for (const fsops::FolderEntry& entry : entries)
                listed.append(fsops::decode(entry.name));
            listed.sort();
            return listed.join(',');
        };
        QStringList seen;
        fsops::walk_top_down(fsops::OpenFolder::open(tree.path("top")),
                             [&](const fsops::OpenFolder& folder, const QList<fsops::FolderEntry>& dirs,
                                 const QList<fsops::FolderEntry>& files) {
                                 seen.append(folder.path().mid(tree.root().size() + 1) + " dirs=" + names(dirs)
                                             + " files=" + names(files));
                             });
        // "link" is listed among the folders, yet no line "top/link" follows, so it was not
        // entered. "top" comes before "top/a": a folder is reported before those inside it.
        QCOMPARE(seen, QStringList({"top dirs=a,link files=g.txt", "top/a dirs= files=f.txt"}));
    }
};

// The .moc file has to be included here because a class with Q_OBJECT is defined in this .cpp;
// without it the class would lack its meta-object code.
DIRSCOPE_TEST_MAIN(TestFileOps)
#include "tst_file_ops.moc"
