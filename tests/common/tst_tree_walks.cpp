#include "archive_builder.h"
#include "command_fixture.h"
#include "common/file_ops.h"
#include "common/open_folder.h"
#include "devices/folder_size_worker.h"
#include "failing_file_system.h"
#include "fake_prompter.h"
#include "fs_fixture.h"
#include "log_capture.h"
#include "open_file_limit.h"
#include "platform/service.h"
#include "received_signals.h"
#include "swapping_file_system.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "test_env.h"
#include "views/file_views/file_tree_view.h"
#include "views/operations/file_actions.h"
#include "views/operations/undo_record.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>

#include <sys/stat.h>

using command_fixture::build;
using command_fixture::run;

namespace {

// Every walk of the program through a tree: the commands, the views'
// operations, the size column.
enum class Walk { Rm, Cp, Mv, Chmod, Tar, Zip, Du, Find, ViewsCopy, ViewsMove, ViewsUndo, ViewsCompress, FolderSizes };

// The folder another user swaps in holds this name and these bytes, and a
// file long enough to show in any total that counts it.
const QByteArray MARKER = "SECRET";
constexpr qint64 MARKED_BYTES = 65536;

QByteArray counted(qint64 bytes)
{
    return bytes >= MARKED_BYTES ? MARKER : QByteArray::number(bytes);
}

// What the folder `folder` of the tree holds: each file with its mode and
// contents.
QStringList state_of(const TempTree& tree, const QString& folder)
{
    QStringList state;
    const QDir dir(tree.path(folder));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString path = dir.filePath(name);
        state.append(folder + "/" + name + " " + QString::number(fs_fixture::mode_of(path), 8) + " "
                     + QString::fromUtf8(tree.read_file(folder + "/" + name).left(16)));
    }
    return state;
}

// What `outside` holds.
QStringList outside_state(const TempTree& tree)
{
    return state_of(tree, "outside");
}

// Renames of one path fail as between two file systems, so a move of it
// copies and then removes.
class OtherDevice final : public fsops::FileSystem {
public:
    explicit OtherDevice(const QString& path)
        : m_path(QFile::encodeName(path))
    {
    }
    int rename(const QByteArray& from, const QByteArray& to, bool replace) override
    {
        if (from == m_path) {
            errno = EXDEV;
            return -1;
        }
        return FileSystem::rename(from, to, replace);
    }

private:
    QByteArray m_path;
};

// A chain of `depth` folders "d" below `top`, with a file "f" of `file_size`
// bytes in `top` and in each of them.
void build_deep_tree(TempTree& tree, const QString& top, int depth, qsizetype file_size)
{
    QString folder = top;
    for (int level = 0; level <= depth; ++level) {
        tree.write_file(folder + "/f", QByteArray(file_size, 'x'));
        folder += "/d";
    }
}

// Every entry below `top` as a path relative to it, sorted, folders
// without a trailing "/".
QStringList entries_below(const TempTree& tree, const QString& top)
{
    QStringList entries;
    for (const QString& entry : tree.listing()) {
        if (entry.startsWith(top + "/") && entry.size() > top.size() + 1)
            entries.append(entry.mid(top.size() + 1).remove(QRegularExpression("/$")));
    }
    entries.sort();
    return entries;
}

// The names in `names` that lie below `top/`, relative to it and sorted as
// above; any other line (an error message) is kept, marked as unexpected.
QStringList relative_to(const QString& top, const QStringList& names)
{
    QStringList entries;
    for (const QString& name : names) {
        if (name.startsWith(top + "/") && name.size() > top.size() + 1)
            entries.append(name.mid(top.size() + 1).remove(QRegularExpression("/$")));
        else if (name != top && name != top + "/")
            entries.append("unexpected: " + name);
    }
    entries.sort();
    return entries;
}

} // namespace

class TestTreeWalks : public QObject {
    Q_OBJECT

    CommandRegistry m_registry;

    QByteArray command_output(const TempTree& tree, const QString& name, const QStringList& args)
    {
        RecordingSession session(tree.root());
        return run(*m_registry.get_command(name), session, args).toUtf8();
    }

    // Runs `walk` on the tree "A" while `seam_in_place` stands for the file
    // system and gives what the walk made of what it read (its output, the
    // archive, the total) and its messages.
    QByteArray run_walk(Walk walk, const TempTree& tree, fsops::FileSystem& seam_in_place)
    {
        // A copy for the undo to take back, made before anything is swapped.
        const UndoRecord made = [&] {
            if (walk != Walk::ViewsUndo)
                return UndoRecord();
            file_actions::copy_item(tree.path("A"), tree.path("copy"));
            return UndoRecord::paste(false, {tree.path("A")}, {tree.path("copy")});
        }();
        platform::ScopedOverride<fsops::FileSystem> seam(seam_in_place);
        switch (walk) {
        case Walk::Rm:
            return command_output(tree, "rm", {"-r", "A"});
        case Walk::Cp:
            return command_output(tree, "cp", {"A", "copy"});
        case Walk::Mv:
            return command_output(tree, "mv", {"A", "moved"});
        case Walk::Chmod:
            return command_output(tree, "chmod", {"-R", "777", "A"});
        case Walk::Tar: {
            const QByteArray output = command_output(tree, "tar", {"-cf", "a.tar", "A"});
            return output + tree.read_file("a.tar");
        }
        case Walk::Zip: {
            const QByteArray output = command_output(tree, "zip", {"-r", "a.zip", "A"});
            return output + tree.read_file("a.zip");
        }
        case Walk::Du: {
            // Each total as `counted` gives it, the error lines as they are.
            QByteArrayList lines = command_output(tree, "du", {"-s", "A"}).split('\n');
            for (QByteArray& line : lines) {
                if (const qsizetype tab = line.indexOf('\t'); tab > 0)
                    line = counted(line.left(tab).toLongLong() * 1024) + line.mid(tab);
            }
            return lines.join('\n');
        }
        case Walk::Find:
            return command_output(tree, "find", {"A"});
        case Walk::ViewsCopy:
            return guarded([&] { file_actions::copy_item(tree.path("A"), tree.path("copy")); });
        case Walk::ViewsMove:
            return guarded([&] { file_actions::move_item(tree.path("A"), tree.path("moved")); });
        case Walk::ViewsUndo: {
            UndoRecord record = made;
            return perform_undo(record).value_or(QString()).toUtf8();
        }
        case Walk::ViewsCompress: {
            FakePrompter prompter;
            FileTreeView view;
            view.compress_item(tree.path("A"));
            QByteArray product = prompter.boxes.isEmpty() ? QByteArray() : prompter.boxes.first().text.toUtf8();
            return product + tree.read_file("A.zip");
        }
        case Walk::FolderSizes:
            return folder_size(tree);
        }
        return QByteArray();
    }

    template <class Step>
    static QByteArray guarded(Step step)
    {
        try {
            step();
        } catch (const fsops::Error& error) {
            return error.text().toUtf8();
        }
        return QByteArray();
    }

    // The size of the tree's "A" as `counted` gives it or, when the worker
    // sends none, what it logged. A second folder is measured after it, so
    // that its answer shows that none came for "A".
    static QByteArray folder_size(const TempTree& tree)
    {
        QDir().mkpath(tree.path("empty"));
        LogCapture log;
        FolderSizeWorker worker;
        ReceivedSignals sizes(&worker, &FolderSizeWorker::size_calculated);
        worker.start();
        worker.request_size(tree.path("A"));
        worker.request_size(tree.path("empty"));
        while (sizes.count() == 0 || sizes.at(sizes.count() - 1).at(0).toString() != tree.path("empty")) {
            if (!sizes.wait())
                break;
        }
        worker.stop();
        if (sizes.count() == 2)
            return counted(sizes.at(0).at(1).value<qint64>());
        return log.lines().join('\n').toUtf8();
    }

    // Runs `walk` over the tree "A" while the process may open no more than
    // 64 files, and gives its messages.
    QString walk_with_few_descriptors(Walk walk, TempTree& tree)
    {
        OtherDevice other_device(tree.path("A"));
        platform::ScopedOverride<fsops::FileSystem> seam(other_device);
        FakePrompter prompter; // for Compress, made before the limit
        FileTreeView view;
        const OpenFileLimit limit(64);
        switch (walk) {
        case Walk::Rm:
            return command_output(tree, "rm", {"-r", "A"});
        case Walk::Cp:
            return command_output(tree, "cp", {"A", "copy"});
        case Walk::Mv:
            return command_output(tree, "mv", {"A", "moved"});
        case Walk::Chmod:
            return command_output(tree, "chmod", {"-R", "700", "A"});
        case Walk::Tar:
            return command_output(tree, "tar", {"-cf", "a.tar", "A"});
        case Walk::Zip:
            return command_output(tree, "zip", {"-rq", "a.zip", "A"});
        case Walk::Du:
            return command_output(tree, "du", {"-a", "A"});
        case Walk::Find:
            return command_output(tree, "find", {"A"});
        case Walk::ViewsCopy:
            return QString::fromUtf8(guarded([&] { file_actions::copy_item(tree.path("A"), tree.path("copy")); }));
        case Walk::ViewsMove:
            return QString::fromUtf8(guarded([&] { file_actions::move_item(tree.path("A"), tree.path("moved")); }));
        case Walk::ViewsUndo: {
            file_actions::copy_item(tree.path("A"), tree.path("copy"));
            UndoRecord record = UndoRecord::paste(false, {tree.path("A")}, {tree.path("copy")});
            return perform_undo(record).value_or(QString());
        }
        case Walk::ViewsCompress:
            view.compress_item(tree.path("A"));
            return prompter.boxes.isEmpty() ? QString() : prompter.boxes.first().text;
        case Walk::FolderSizes:
            return QString::fromUtf8(folder_size(tree));
        }
        return QString();
    }

    // Runs `walk` as above over the tree "A", which is deeper than a walk
    // could hold a descriptor for each level of, and gives every entry
    // below "A" that the walk found, made or changed (relative to "A"), or
    // for a walk that removes what is left; then its messages.
    QStringList reached(Walk walk, TempTree& tree)
    {
        const QString messages = walk_with_few_descriptors(walk, tree);
        const QStringList message_lines = messages.isEmpty() ? QStringList() : messages.split('\n');
        switch (walk) {
        case Walk::Rm:
            return (tree.exists("A") ? QStringList{"A is left"} : QStringList()) + message_lines;
        case Walk::Cp:
        case Walk::ViewsCopy:
            return entries_below(tree, "copy") + message_lines;
        case Walk::Mv:
        case Walk::ViewsMove:
            return entries_below(tree, "moved") + entries_below(tree, "A") + message_lines;
        case Walk::Chmod: {
            QStringList changed;
            for (const QString& entry : entries_below(tree, "A")) {
                if (fs_fixture::link_status_of(tree.path("A/" + entry)).st_mode % 01000 == 0700)
                    changed.append(entry);
            }
            return changed + message_lines;
        }
        case Walk::Tar:
            return relative_to("A", archive_builder::tar_member_names(tree.path("a.tar"))) + message_lines;
        case Walk::Zip:
            return relative_to("A", archive_builder::zip_member_names(tree.path("a.zip"))) + message_lines;
        case Walk::Du: {
            QStringList shown;
            for (const QString& line : message_lines)
                shown.append(line.section('\t', 1));
            return relative_to("A", shown);
        }
        case Walk::Find:
            return relative_to("A", message_lines);
        case Walk::ViewsUndo:
            return entries_below(tree, "copy") + message_lines;
        case Walk::ViewsCompress: {
            // Members are named relative to the folder compressed.
            QStringList members;
            for (const QString& member : archive_builder::zip_member_names(tree.path("A.zip")))
                members.append(member.endsWith('/') ? member.chopped(1) : member);
            members.sort();
            return members + message_lines;
        }
        case Walk::FolderSizes:
            return message_lines;
        }
        return QStringList();
    }

private Q_SLOTS:
    void initTestCase() { register_builtin_commands(m_registry); }

    // Another user swaps a folder of theirs inside the tree for a link to a
    // folder of the user's with the same names, at the moment the walk gets
    // there. Every walk goes through descriptors, so the swap leads it
    // nowhere: the outside folder is neither changed nor read.
    void a_folder_swapped_for_a_link_mid_walk_leads_nowhere_data()
    {
        QTest::addColumn<int>("walk");
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<int>("reach");
        QTest::newRow("rm -r") << int(Walk::Rm) << "A/x" << 0;
        QTest::newRow("cp, in the copy just made") << int(Walk::Cp) << "copy/x" << 0;
        QTest::newRow("mv across file systems, while removing") << int(Walk::Mv) << "A/x" << 1;
        QTest::newRow("chmod -R") << int(Walk::Chmod) << "A/x" << 0;
        QTest::newRow("tar -c") << int(Walk::Tar) << "A/x" << 0;
        QTest::newRow("zip -r") << int(Walk::Zip) << "A/x" << 0;
        QTest::newRow("du") << int(Walk::Du) << "A/x" << 0;
        QTest::newRow("find") << int(Walk::Find) << "A/x" << 0;
        QTest::newRow("views' Copy, in the copy just made") << int(Walk::ViewsCopy) << "copy/x" << 0;
        QTest::newRow("views' Move across file systems, while removing") << int(Walk::ViewsMove) << "A/x" << 1;
        QTest::newRow("views' Undo of a paste") << int(Walk::ViewsUndo) << "copy/x" << 0;
        QTest::newRow("views' Compress") << int(Walk::ViewsCompress) << "A/x" << 0;
        QTest::newRow("folder sizes") << int(Walk::FolderSizes) << "A/x" << 0;
    }

    void a_folder_swapped_for_a_link_mid_walk_leads_nowhere()
    {
        QFETCH(int, walk);
        QFETCH(QString, swapped);
        QFETCH(int, reach);
        TempTree tree;
        build(tree, {"A/own=own", "A/x/f1=theirs", "A/x/f2=theirs", "A/x/only_theirs", "outside/f1=" + MARKER,
                     "outside/f2=" + MARKER,
                     "outside/" + MARKER + "=" + MARKER});
        QVERIFY(QFile::resize(tree.path("outside/" + MARKER), MARKED_BYTES));
        for (const QString& name : QDir(tree.path("outside")).entryList(QDir::Files))
            QCOMPARE(::chmod(QFile::encodeName(tree.path("outside/" + name)).constData(), 0600), 0);
        const QStringList outside_before = outside_state(tree);
        SwappingFileSystem swap(tree.path(swapped), tree.path("outside"), tree.path("away"), reach);

        swap.put_on_another_device(tree.path("A"));
        const QByteArray product = run_walk(Walk(walk), tree, swap);

        QVERIFY(swap.swapped());
        QCOMPARE(outside_state(tree), outside_before);
        QVERIFY2(!product.contains(MARKER), product.constData());
    }

    // A folder that cannot be opened because the process is out of
    // descriptors is no folder that cannot be read: the walk says so, never
    // passes it over in silence, and never gives what it did as complete.
    void running_out_of_descriptors_is_an_error_never_a_quiet_skip_data()
    {
        QTest::addColumn<int>("walk");
        QTest::addColumn<QString>("error");
        const QString out_of_descriptors = "Too many open files";
        QTest::newRow("rm -r") << int(Walk::Rm) << out_of_descriptors;
        QTest::newRow("cp") << int(Walk::Cp) << out_of_descriptors;
        QTest::newRow("mv across file systems") << int(Walk::Mv) << out_of_descriptors;
        QTest::newRow("chmod -R") << int(Walk::Chmod) << out_of_descriptors;
        QTest::newRow("tar -c") << int(Walk::Tar) << out_of_descriptors;
        QTest::newRow("zip -r") << int(Walk::Zip) << out_of_descriptors;
        QTest::newRow("du") << int(Walk::Du) << out_of_descriptors;
        QTest::newRow("find") << int(Walk::Find) << out_of_descriptors;
        QTest::newRow("views' Copy") << int(Walk::ViewsCopy) << out_of_descriptors;
        QTest::newRow("views' Move across file systems") << int(Walk::ViewsMove) << out_of_descriptors;
        QTest::newRow("views' Undo of a paste") << int(Walk::ViewsUndo) << "Changed since it was made, so it is kept";
        QTest::newRow("views' Compress") << int(Walk::ViewsCompress) << out_of_descriptors;
        QTest::newRow("folder sizes") << int(Walk::FolderSizes) << out_of_descriptors;
    }

    void running_out_of_descriptors_is_an_error_never_a_quiet_skip()
    {
        QFETCH(int, walk);
        QFETCH(QString, error);
        TempTree tree;
        build(tree, {"A/own=own", "A/x/f1=f1", "A/x/y/f2=f2"});
        const QString folder = Walk(walk) == Walk::ViewsUndo ? "copy/x" : "A/x";
        FailingFileSystem out_of_descriptors("open_file", tree.path(folder), EMFILE);
        out_of_descriptors.also_fail("rename", tree.path("A"), EXDEV);

        const QByteArray product = run_walk(Walk(walk), tree, out_of_descriptors);

        QVERIFY2(product.contains(error.toUtf8()), product.constData());
        if (error != "Changed since it was made, so it is kept")
            QVERIFY2(product.contains("/x"), product.constData());
    }

    // However deep the tree, every walk reaches every entry: it holds the
    // descriptors of the nearest levels only, and a limit of 64 open files
    // is several times shallower than the tree.
    void every_walk_reaches_every_level_of_a_tree_deeper_than_the_open_file_limit_data()
    {
        QTest::addColumn<int>("walk");
        QTest::newRow("rm -r") << int(Walk::Rm);
        QTest::newRow("cp") << int(Walk::Cp);
        QTest::newRow("mv across file systems") << int(Walk::Mv);
        QTest::newRow("chmod -R") << int(Walk::Chmod);
        QTest::newRow("tar -c") << int(Walk::Tar);
        QTest::newRow("zip -r") << int(Walk::Zip);
        QTest::newRow("du") << int(Walk::Du);
        QTest::newRow("find") << int(Walk::Find);
        QTest::newRow("views' Copy") << int(Walk::ViewsCopy);
        QTest::newRow("views' Move across file systems") << int(Walk::ViewsMove);
        QTest::newRow("views' Undo of a paste") << int(Walk::ViewsUndo);
        QTest::newRow("views' Compress") << int(Walk::ViewsCompress);
        QTest::newRow("folder sizes") << int(Walk::FolderSizes);
    }

    void every_walk_reaches_every_level_of_a_tree_deeper_than_the_open_file_limit()
    {
        QFETCH(int, walk);
        constexpr int DEPTH = 300;
        constexpr qsizetype FILE_SIZE = 100;
        TempTree tree;
        build_deep_tree(tree, "A", DEPTH, FILE_SIZE);
        const QStringList everything = entries_below(tree, "A");
        QCOMPARE(everything.size(), 2 * DEPTH + 1);

        const QStringList product = reached(Walk(walk), tree);

        switch (Walk(walk)) {
        case Walk::Rm:
        case Walk::ViewsUndo:
            QCOMPARE(product, QStringList());
            break;
        case Walk::Zip:
            QCOMPARE(product, everything.filter(QRegularExpression("(^|/)f$")));
            break;
        case Walk::FolderSizes:
            QCOMPARE(product, QStringList{QString::number((DEPTH + 1) * FILE_SIZE)});
            break;
        default:
            QCOMPARE(product, everything);
        }
    }

    // Another user moves a folder the walk has passed, and whose descriptor
    // it has let go of, out of the tree and puts a link in its place. On the
    // way back up, the folder above the moved one is not where the walk
    // left it: the walk says so and ends, and neither the link's target nor
    // the folder the moved one now stands in is read or changed.
    void a_folder_swapped_after_the_walk_let_go_of_it_ends_the_walk_with_an_error_data()
    {
        QTest::addColumn<int>("walk");
        QTest::addColumn<QString>("top");
        QTest::addColumn<int>("reach");
        QTest::addColumn<QString>("error");
        const QString changed = "The folder changed during the walk";
        QTest::newRow("rm -r") << int(Walk::Rm) << "A" << 0 << changed;
        QTest::newRow("cp, its sources") << int(Walk::Cp) << "A" << 0 << changed;
        QTest::newRow("cp, in the copy just made") << int(Walk::Cp) << "copy" << 0 << changed;
        QTest::newRow("mv across file systems, while removing") << int(Walk::Mv) << "A" << 1 << changed;
        QTest::newRow("chmod -R") << int(Walk::Chmod) << "A" << 0 << changed;
        QTest::newRow("tar -c") << int(Walk::Tar) << "A" << 0 << changed;
        QTest::newRow("zip -r") << int(Walk::Zip) << "A" << 0 << changed;
        QTest::newRow("du") << int(Walk::Du) << "A" << 0 << changed;
        QTest::newRow("find") << int(Walk::Find) << "A" << 0 << changed;
        QTest::newRow("views' Copy, in the copy just made") << int(Walk::ViewsCopy) << "copy" << 0 << changed;
        QTest::newRow("views' Move across file systems, while removing") << int(Walk::ViewsMove) << "A" << 1
                                                                          << changed;
        QTest::newRow("views' Undo of a paste") << int(Walk::ViewsUndo) << "copy" << 0
                                                << "Changed since it was made, so it is kept";
        QTest::newRow("views' Compress") << int(Walk::ViewsCompress) << "A" << 0 << changed;
        QTest::newRow("folder sizes") << int(Walk::FolderSizes) << "A" << 0 << changed;
    }

    void a_folder_swapped_after_the_walk_let_go_of_it_ends_the_walk_with_an_error()
    {
        QFETCH(int, walk);
        QFETCH(QString, top);
        QFETCH(int, reach);
        QFETCH(QString, error);
        TempTree tree;
        QStringList specs{"A/own=own", "outside/f=" + MARKER, "outside/" + MARKER + "=" + MARKER,
                          "away/victim=" + MARKER};
        QString folder = "A";
        for (int level = 1; level <= 12; ++level) {
            folder += "/d" + QString::number(level);
            specs.append(folder + "/f=theirs");
        }
        build(tree, specs);
        QCOMPARE(::chmod(QFile::encodeName(tree.path("away/victim")).constData(), 0600), 0);
        const QStringList outside_before = outside_state(tree) + state_of(tree, "away");
        // The walk holds two levels below its top: going into d10, it has
        // let go of d1 to d7.
        const fsops::ScopedHeldLevels held(2);
        SwappingFileSystem swap(tree.path(top + "/d1/d2/d3"), tree.path("outside"), tree.path("away/d3"), reach);
        swap.swap_on_reaching(tree.path(top + "/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10"));

        swap.put_on_another_device(tree.path("A"));
        const QByteArray product = run_walk(Walk(walk), tree, swap);

        QVERIFY(swap.swapped());
        QVERIFY2(product.contains(error.toUtf8()), product.constData());
        QVERIFY2(!product.contains(MARKER), product.constData());
        QCOMPARE(outside_state(tree) + state_of(tree, "away"), outside_before);
    }
};

DIRSCOPE_TEST_MAIN(TestTreeWalks)
#include "tst_tree_walks.moc"
