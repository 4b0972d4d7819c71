#include "command_fixture.h"
#include "common/file_ops.h"
#include "devices/folder_size_worker.h"
#include "fs_fixture.h"
#include "platform/service.h"
#include "received_signals.h"
#include "swapping_file_system.h"
#include "terminal/builtin_commands.h"
#include "terminal/command_registry.h"
#include "test_env.h"
#include "views/operations/file_actions.h"
#include "views/operations/undo_record.h"

#include <QApplication>
#include <QDir>

#include <sys/stat.h>

using command_fixture::build;
using command_fixture::run;

namespace {

// Every walk of the program through a tree: the commands, the views'
// operations, the size column.
enum class Walk { Rm, Mv, Chmod, Tar, Zip, Du, Find, ViewsCopy, ViewsMove, ViewsUndo, FolderSizes };

// The folder another user swaps in holds this name and these bytes, and a
// file long enough to show in any total that counts it.
const QByteArray MARKER = "SECRET";
constexpr qint64 MARKED_BYTES = 65536;

QByteArray counted(qint64 bytes)
{
    return bytes >= MARKED_BYTES ? MARKER : QByteArray::number(bytes);
}

// What `outside` holds: each entry with its mode and contents.
QStringList outside_state(const TempTree& tree)
{
    QStringList state;
    const QDir outside(tree.path("outside"));
    for (const QString& name : outside.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString path = outside.filePath(name);
        state.append(name + " " + QString::number(fs_fixture::mode_of(path), 8) + " "
                     + QString::fromUtf8(tree.read_file("outside/" + name).left(16)));
    }
    return state;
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

    // Runs `walk` on the tree "A" while `swap` is in place and gives what the
    // walk made of what it read (its output, the archive, the total).
    QByteArray run_walk(Walk walk, const TempTree& tree, SwappingFileSystem& swap)
    {
        // A copy for the undo to take back, made before anything is swapped.
        const UndoRecord made = [&] {
            if (walk != Walk::ViewsUndo)
                return UndoRecord();
            file_actions::copy_item(tree.path("A"), tree.path("copy"));
            return UndoRecord::paste(false, {tree.path("A")}, {tree.path("copy")});
        }();
        swap.put_on_another_device(tree.path("A"));
        platform::ScopedOverride<fsops::FileSystem> seam(swap);
        switch (walk) {
        case Walk::Rm:
            return command_output(tree, "rm", {"-r", "A"});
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
            const QByteArray line = command_output(tree, "du", {"-s", "A"});
            return counted(line.split('\t').first().toLongLong() * 1024);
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
        case Walk::FolderSizes:
            return counted(folder_size(tree.path("A")));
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

    static qint64 folder_size(const QString& path)
    {
        FolderSizeWorker worker;
        ReceivedSignals sizes(&worker, &FolderSizeWorker::size_calculated);
        worker.start();
        worker.request_size(path);
        const bool measured = sizes.wait();
        worker.stop();
        return measured ? sizes.at(0).at(1).value<qint64>() : -1;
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
        QTest::newRow("mv across file systems, while removing") << int(Walk::Mv) << "A/x" << 1;
        QTest::newRow("chmod -R") << int(Walk::Chmod) << "A/x" << 0;
        QTest::newRow("tar -c") << int(Walk::Tar) << "A/x" << 0;
        QTest::newRow("zip -r") << int(Walk::Zip) << "A/x" << 0;
        QTest::newRow("du") << int(Walk::Du) << "A/x" << 0;
        QTest::newRow("find") << int(Walk::Find) << "A/x" << 0;
        QTest::newRow("views' Copy, in the copy just made") << int(Walk::ViewsCopy) << "copy/x" << 0;
        QTest::newRow("views' Move across file systems, while removing") << int(Walk::ViewsMove) << "A/x" << 1;
        QTest::newRow("views' Undo of a paste") << int(Walk::ViewsUndo) << "copy/x" << 0;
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

        const QByteArray product = run_walk(Walk(walk), tree, swap);

        QVERIFY(swap.swapped());
        QCOMPARE(outside_state(tree), outside_before);
        QVERIFY2(!product.contains(MARKER), product.constData());
    }
};

DIRSCOPE_TEST_MAIN(TestTreeWalks)
#include "tst_tree_walks.moc"
