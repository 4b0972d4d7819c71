/*
 * Carries out the views' file operations on real files in temporary folders and checks what they
 * leave on disk, on the clipboard, in the undo and redo stacks and in message boxes. Fixture shows
 * one folder in a tree view and an icon view over a shared filter model; key presses or direct
 * calls start an operation. FakePrompter answers the dialogs and collects the boxes, while
 * ScopedFailure and ScopedOverride swap in failing or watching services for the length of a block.
 * The delete setting and the clipboard outlive a single test, so init() sets both again before
 * each one. Tests with a _data partner run once for each of its rows.
 */
#include "archive_builder.h"
#include "failing_file_system.h"
#include "common/archives.h"
#include "deep_tree.h"
#include "devices/thumbnail_file_system_model.h"
#include "fake_prompter.h"
#include "fs_fixture.h"
#include "log_capture.h"
#include "lossy_twins.h"
#include "platform/service.h"
#include "platform/trash.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/dialogs/folder_selection_dialog.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/file_views/name_dialog.h"
#include "views/main_window/file_manager_settings.h"
#include "views/models/dot_file_proxy_model.h"
#include "views/prompter/message_box.h"
#include "working_folder.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using archive_builder::zip_member_names;

// When the member `source` is opened to be stored, notes the mode of every
// file this process holds open in the folder beside the source's: the
// archive being written there, with or without a name.
class ArchiveModeWatch : public fsops::FileSystem {
public:
    // The path is compared as text with the one rebuilt from each opening's folder descriptor and
    // name, so it has to be a full path in the same spelling.
    explicit ArchiveModeWatch(const QString& source)
        : m_source(source)
    {
    }
    // Permission bits only, one entry for each matching open file at each opening of the source. A
    // test can thus tell from the length how many archives were open, and from the values how they
    // were protected.
    QList<unsigned> modes;

    // For a source ".../docs/a.txt", taking the parent twice gives the folder that holds "docs",
    // which is where the archive is written. The process's own descriptors are then walked through
    // /proc/self/fd: the path behind a descriptor tells its folder, and stat() on the /proc entry
    // reaches the open file itself, even one without a name.
    int open_at(int folder_fd, const QByteArray& name, int flags, mode_t mode) override
    {
        if (fs_fixture::path_inside(folder_fd, name) == m_source) {
            const QString beside = QFileInfo(QFileInfo(m_source).absolutePath()).absolutePath();
            QDirIterator open_files(QStringLiteral("/proc/self/fd"), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            while (open_files.hasNext()) {
                const QString descriptor = open_files.next();
                struct stat st {};
                // S_ISREG drops folders that happen to be open in the same place, and the mask
                // 07777 drops the file type from the mode, leaving a number that compares directly
                // with 0600.
                if (QFileInfo(fs_fixture::path_of_descriptor(open_files.fileName().toInt())).absolutePath() == beside
                    && ::stat(QFile::encodeName(descriptor).constData(), &st) == 0 && S_ISREG(st.st_mode))
                    modes.append(st.st_mode & 07777);
            }
        }
        // The watch only looks on. The real opening still takes place, so the compression runs to
        // its end as usual.
        return FileSystem::open_at(folder_fd, name, flags, mode);
    }

private:
    QString m_source;
};

// A folder shown in a tree view and an icon view over one filter model, as
// in a tab.
struct Fixture {
    // The order of these members matters. They are destroyed from the last to the first, so the
    // views go before the filter model they show, that model before its source, and the temporary
    // folder after everything that reads it.
    TempTree tree;
    QFileSystemModel model;
    DotFileProxyModel proxy;
    FileTreeView tree_view;
    FileIconView icon_view;

    explicit Fixture(const QList<TempTree::Entry>& entries)
        : tree(entries)
    {
        proxy.setSourceModel(&model);
        // Dot files are shown and the source model lists hidden entries, so the dot rule does not
        // hide what a test creates. A test that needs such a rule to act has to set it itself.
        proxy.setShowDotFiles(true);
        model.setFilter(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Hidden);
        model.setRootPath(tree.root());
        for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{&tree_view, &icon_view}) {
            view->setModel(&proxy);
            // The root index must be a proxy index made after the proxy has its source. An index
            // of the source model itself would belong to the wrong model for these views.
            view->setRootIndex(proxy.mapFromSource(model.index(tree.root())));
        }
    }

    QString at(const QString& relative) const { return tree.path(relative); }

    // Gives the proxy's index for a path relative to the tree, in column 0; callers move to other
    // columns with siblingAtColumn().
    QModelIndex index_of(const QString& relative) { return proxy.mapFromSource(model.index(at(relative))); }

    // Replaces the selection with the given rows. The Rows flag matters in the tree view, where
    // selectedRows() reports a row only when its whole width is selected.
    void select(QAbstractItemView* view, const QStringList& names)
    {
        view->clearSelection();
        for (const QString& name : names)
            view->selectionModel()->select(index_of(name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

void press(QWidget* view, QKeySequence::StandardKey key)
{
    // Takes the platform's first key combination for the action instead of a fixed one. The action
    // must have at least one binding, since first() may not be called on an empty list.
    QTest::keySequence(view, QKeySequence::keyBindings(key).first());
}

QStringList clipboard_paths()
{
    // Keeps the order of the URLs on the clipboard. A URL that is not a local file would give an
    // empty string here, and so would show up in a comparison.
    QStringList result;
    for (const QUrl& url : QGuiApplication::clipboard()->mimeData()->urls())
        result.append(url.toLocalFile());
    return result;
}

void set_confirm_delete(bool confirm)
{
    // The settings object is destroyed on return, which writes the value out, so settings opened
    // afterwards find it.
    std::unique_ptr<QSettings> settings(fm_settings::open());
    settings->setValue(fm_settings::CONFIRM_DELETE, confirm);
}

// Answers a name dialog (New File, Rename) with `text`.
std::function<int(QDialog&)> answer_name(const QString& text, QString* preselected = nullptr)
{
    return [text, preselected](QDialog& dialog) {
        // The cast is not checked, so this answer may be used only where the dialog really is a
        // NameDialog. The tests that can meet other dialogs test the type first.
        auto* line = static_cast<NameDialog&>(dialog).line_edit;
        // Read before setText(), which drops the selection the dialog had made.
        if (preselected)
            *preselected = line->selectedText();
        line->setText(text);
        return int(QDialog::Accepted);
    };
}

// Answers the folder dialog with a typed destination, and notes where it
// opened.
std::function<int(QDialog&)> choose_folder(const QString& destination, QString* opened_on = nullptr)
{
    return [destination, opened_on](QDialog& dialog) {
        auto& chooser = static_cast<FolderSelectionDialog&>(dialog);
        // Noted before the typed destination replaces it; afterwards the folder the chooser opened
        // on could no longer be read from the address bar.
        if (opened_on)
            *opened_on = chooser.address_bar->text();
        chooser.address_bar->setText(destination);
        return int(QDialog::Accepted);
    };
}

// A trash that fails a number of times before it works (or always), and
// counts the attempts.
class FlakyTrash final : public platform::Trash {
public:
    // A positive number is how often each path fails before it goes through, 0 lets every attempt
    // through, and a negative number makes every attempt fail.
    explicit FlakyTrash(int failures)
        : m_failures(failures)
    {
    }
    bool move_to_trash(const QString& path) override
    {
        // The attempt is noted before it is judged, so the count includes the present one. With 2
        // failures, a path's first and second attempts give counts 1 and 2 and fail; the third
        // gives 3, which is above 2, and goes to the real trash.
        attempts.append(path);
        // Called while the attempt is still under way, which lets a test see the state the view
        // has set up around it.
        if (on_attempt)
            on_attempt();
        if (m_failures < 0 || attempts.count(path) <= m_failures)
            return false;
        return platform::Trash::native().move_to_trash(path);
    }
    // Holds successful attempts as well as failed ones, in the order made, one entry per attempt.
    QStringList attempts;
    std::function<void()> on_attempt;

private:
    int m_failures;
};

QString trash_dir()
{
    // The trash of the freedesktop layout lies below XDG_DATA_HOME. The variable has to be set for
    // the tests, or this would name "/Trash" at the top of the file system.
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
}

} // namespace

class TestFileOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // QtTest calls init() before each test function and each data row. Asking before deletion
        // is the starting state here, so a test that wants to trash without a dialog has to switch
        // it off.
        set_confirm_delete(true);
        QGuiApplication::clipboard()->clear();
    }

    // ------------------------------------------------------------ paste

    void pasting_twice_gives_copy_names_and_one_record_each()
    {
        Fixture f({{QStringLiteral("report.txt"), "data"}});
        // Three days back, so a copy that took the present time instead of the original's could
        // not match by accident.
        const QDateTime modified = QFileInfo(f.at(QStringLiteral("report.txt"))).lastModified().addDays(-3);
        QFile(f.at(QStringLiteral("report.txt"))).open(QIODevice::ReadWrite);
        {
            QFile file(f.at(QStringLiteral("report.txt")));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        f.select(&f.tree_view, {QStringLiteral("report.txt")});
        press(&f.tree_view, QKeySequence::Copy);
        QCOMPARE(clipboard_paths(), QStringList{f.at(QStringLiteral("report.txt"))});
        // With nothing selected, both pastes land in the view's root folder, beside the original.
        f.tree_view.clearSelection();
        press(&f.tree_view, QKeySequence::Paste);
        press(&f.tree_view, QKeySequence::Paste);

        // The suffix goes before the extension, and a number appears from the second copy on:
        // "report - Copy.txt", then "report - Copy (2).txt". In name order a space comes before a
        // dot, which is why the later copy stands first.
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("report - Copy (2).txt"), QStringLiteral("report - Copy.txt"),
                                                QStringLiteral("report.txt")}));
        QCOMPARE(f.tree.read_file(QStringLiteral("report - Copy.txt")), QByteArray("data"));
        QCOMPARE(QFileInfo(f.at(QStringLiteral("report - Copy.txt"))).lastModified(), modified);
        QCOMPARE(f.tree_view._undo_stack.size(), 2);
        // The second paste has a record of its own that names the destination actually used. If it
        // held the name first tried, its undo would hit the first copy.
        const UndoRecord& second = f.tree_view._undo_stack.last();
        QCOMPARE(second.type, UndoRecord::Type::Copy);
        QCOMPARE(second.src_paths, QStringList{f.at(QStringLiteral("report.txt"))});
        QCOMPARE(second.dest_paths, QStringList{f.at(QStringLiteral("report - Copy (2).txt"))});
    }

    void cut_and_paste_then_undo_and_redo()
    {
        Fixture f({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("sub/"), {}}});
        f.select(&f.tree_view, {QStringLiteral("a.txt")});
        press(&f.tree_view, QKeySequence::Cut);
        // Cutting only notes the path and fills the clipboard; the file moves when it is pasted.
        QCOMPARE(f.tree_view._cut_paths, QStringList{f.at(QStringLiteral("a.txt"))});
        f.tree_view.paste_files(f.at(QStringLiteral("sub")));
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("sub/"), QStringLiteral("sub/a.txt")}));
        // The note is used up by the paste. If it stayed, a later paste of the same clipboard
        // would be taken for a move once more.
        QVERIFY(f.tree_view._cut_paths.isEmpty());
        QCOMPARE(f.tree_view._undo_stack.last().type, UndoRecord::Type::Move);

        // One record travels between the two stacks: undo puts it on the redo stack, and redo puts
        // it back, so each step leaves exactly one stack holding it.
        press(&f.tree_view, QKeySequence::Undo);
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("a.txt"), QStringLiteral("sub/")}));
        QCOMPARE(f.tree_view._redo_stack.size(), 1);
        press(&f.tree_view, QKeySequence::Redo);
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("sub/"), QStringLiteral("sub/a.txt")}));
        QCOMPARE(f.tree_view._undo_stack.size(), 1);

        // The clipboard still names the old place, where nothing is now.
        f.tree_view.paste_files(f.at(QStringLiteral("sub")));
        // A paste that brought nothing in adds no record, so the next undo would still take back
        // the move and not an empty step.
        QCOMPARE(f.tree_view._undo_stack.size(), 1);
    }

    void a_cut_is_a_copy_elsewhere_and_after_a_copy()
    {
        Fixture f({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("sub/"), {}}});
        f.tree_view.cut_to_clipboard(f.at(QStringLiteral("a.txt")));
        // The cut is noted in the tree view alone. The icon view finds the same URL on the
        // clipboard but no cut of its own, so it copies, and the record goes on its own stack.
        f.icon_view.paste_files(f.at(QStringLiteral("sub")));
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("a.txt"), QStringLiteral("sub/"), QStringLiteral("sub/a.txt")}));
        QCOMPARE(f.icon_view._undo_stack.last().type, UndoRecord::Type::Copy);
        QCOMPARE(f.tree_view._cut_paths.size(), 1);
        // Undo in the tree view has nothing of the icon view's to undo.
        press(&f.tree_view, QKeySequence::Undo);
        QVERIFY(f.tree.exists(QStringLiteral("sub/a.txt")));

        // A copy in the same view cancels the pending cut, so this paste leaves the source in
        // place. "sub/a.txt" is already there from the icon view's paste, hence the name "a -
        // Copy.txt".
        f.tree_view.copy_to_clipboard(f.at(QStringLiteral("a.txt")));
        QVERIFY(f.tree_view._cut_paths.isEmpty());
        f.tree_view.paste_files(f.at(QStringLiteral("sub")));
        QVERIFY(f.tree.exists(QStringLiteral("a.txt")));
        QVERIFY(f.tree.exists(QStringLiteral("sub/a - Copy.txt")));
    }

    void cut_into_its_own_folder_renames_it()
    {
        Fixture f({{QStringLiteral("a.txt"), "a"}});
        f.tree_view.cut_to_clipboard(f.at(QStringLiteral("a.txt")));
        // The only thing in the way of the name is the item itself. It still counts as taken, so
        // the file gets a copy name, and because the cut removes the old name the result amounts
        // to a rename, recorded as a move.
        f.tree_view.paste_files(f.tree.root());
        QCOMPARE(f.tree.listing(), QStringList{QStringLiteral("a - Copy.txt")});
        QCOMPARE(f.tree_view._undo_stack.last().type, UndoRecord::Type::Move);
    }

    void a_failing_item_gets_its_box_and_the_rest_is_pasted()
    {
        Fixture f({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("box/inner.txt"), "i"}, {QStringLiteral("b.txt"), "b"}});
        FakePrompter prompter;
        // The selection includes the destination folder itself, the one item that cannot go there,
        // with two ordinary files beside it to show that the failure does not end the run.
        f.select(&f.tree_view, {QStringLiteral("a.txt"), QStringLiteral("box"), QStringLiteral("b.txt")});
        f.tree_view.copy_to_clipboard();
        // The folder cannot be copied into itself.
        f.tree_view.paste_files(f.at(QStringLiteral("box")));
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Paste Error"));
        QVERIFY2(prompter.boxes.first().text.startsWith(QStringLiteral("Failed to paste box:\n")),
                 qPrintable(prompter.boxes.first().text));
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("box/"),
                                                QStringLiteral("box/a.txt"), QStringLiteral("box/b.txt"),
                                                QStringLiteral("box/inner.txt")}));
        // The whole paste makes one record, and it lists only the destinations that came into
        // being. Undoing it therefore has no business with "box", which failed.
        QCOMPARE(f.tree_view._undo_stack.size(), 1);
        QCOMPARE(f.tree_view._undo_stack.first().dest_paths,
                 QStringList({f.at(QStringLiteral("box/a.txt")), f.at(QStringLiteral("box/b.txt"))}));
    }

    void a_paste_cut_short_by_a_full_disk_leaves_no_part_behind_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("cut, to another file system") << true;
        QTest::newRow("copy") << false;
    }

    void a_paste_cut_short_by_a_full_disk_leaves_no_part_behind()
    {
        QFETCH(bool, cut);
        const QByteArray data(100000, 'd');
        Fixture f({{QStringLiteral("big.bin"), data}, {QStringLiteral("sub/"), {}}});
        FakePrompter prompter;
        if (cut)
            f.tree_view.cut_to_clipboard(f.at(QStringLiteral("big.bin")));
        else
            f.tree_view.copy_to_clipboard(f.at(QStringLiteral("big.bin")));
        {
            // EXDEV is what a rename between two file systems gives, so the cut has to fall back
            // on copying; the copy then runs out of space inside "sub". With a plain copy the
            // second failure is the one that counts.
            ScopedFailure full_disk(QStringLiteral("rename"), f.at(QStringLiteral("big.bin")), EXDEV);
            full_disk.also_fail(QStringLiteral("copy_data"), f.at(QStringLiteral("sub/")), ENOSPC);
            f.tree_view.paste_files(f.at(QStringLiteral("sub")));
        }
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Paste Error"));
        QVERIFY2(prompter.boxes.first().text.startsWith(QStringLiteral("Failed to paste big.bin:\nNo space left on device")),
                 qPrintable(prompter.boxes.first().text));
        // "sub" is empty again and the source keeps its full contents: a cut may remove the
        // original only after a complete copy. Since nothing was achieved, nothing can be undone.
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("big.bin"), QStringLiteral("sub/")}));
        QCOMPARE(f.tree.read_file(QStringLiteral("big.bin")), data);
        QVERIFY(f.tree_view._undo_stack.isEmpty());
    }

    // ------------------------------------------------------------ undo safety

    void undo_removes_only_what_is_unchanged_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("change");
        // Five ways of making something, each once left alone and once altered before the undo,
        // which gives ten rows.
        for (const char* operation : {"paste file", "paste folder", "new file", "new folder", "extract"}) {
            QTest::addRow("%s untouched", operation) << QString::fromLatin1(operation) << false;
            QTest::addRow("%s changed", operation) << QString::fromLatin1(operation) << true;
        }
    }

    void undo_removes_only_what_is_unchanged()
    {
        QFETCH(QString, operation);
        QFETCH(bool, change);
        Fixture f({{QStringLiteral("report.txt"), "data"}, {QStringLiteral("docs/a.txt"), "a"}});
        archive_builder::write_zip(f.at(QStringLiteral("pack.zip")), {archive_builder::file(QStringLiteral("x/y.txt"), "y")});
        FakePrompter prompter;
        QString made;
        // Each branch runs one operation and notes in `made` the name it should have produced. The
        // names follow from what is already there: "report.txt" and "docs" are taken, so their
        // copies get the suffix, while "pack" is free and the archive's folder keeps its plain
        // name.
        if (operation == QLatin1String("paste file")) {
            f.tree_view.copy_to_clipboard(f.at(QStringLiteral("report.txt")));
            f.tree_view.paste_files(f.tree.root());
            made = QStringLiteral("report - Copy.txt");
        } else if (operation == QLatin1String("paste folder")) {
            f.tree_view.copy_to_clipboard(f.at(QStringLiteral("docs")));
            f.tree_view.paste_files(f.tree.root());
            made = QStringLiteral("docs - Copy");
        } else if (operation == QLatin1String("new file")) {
            prompter.on_dialog = answer_name(QStringLiteral("new.txt"));
            f.tree_view.create_new_file(f.tree.root());
            made = QStringLiteral("new.txt");
        } else if (operation == QLatin1String("new folder")) {
            prompter.text_answer = QStringLiteral("fresh");
            f.tree_view.create_new_folder(f.tree.root());
            made = QStringLiteral("fresh");
        } else {
            f.tree_view.extract_item(f.at(QStringLiteral("pack.zip")));
            made = QStringLiteral("pack");
        }
        // Checked before the undo. Otherwise an operation that made nothing would look like one
        // that was undone.
        QVERIFY(f.tree.exists(made));
        QCOMPARE(f.tree_view._undo_stack.size(), 1);

        if (change) {
            // A folder is changed by a new file inside it, a file by bytes added to its end.
            // Opening with Append creates "added.txt", so one piece of code serves both cases.
            const QString edited = QFileInfo(f.at(made)).isDir() ? made + QStringLiteral("/added.txt") : made;
            QFile file(f.at(edited));
            QVERIFY(file.open(QIODevice::Append));
            file.write("the user's own words");
        }
        LogCapture log;
        press(&f.tree_view, QKeySequence::Undo);
        // What was changed stays, with a warning; what was not changed goes. The comparison with
        // `change` covers both, as the item must exist afterwards exactly when it was altered.
        QCOMPARE(f.tree.exists(made), change);
        QCOMPARE(log.contains(QStringLiteral("WARNING: Undo failed: ")), change);
        // The record moves to the redo stack even when the undo was refused, so the same refusal
        // does not block the older records beneath it.
        QCOMPARE(f.tree_view._redo_stack.size(), 1);
        QVERIFY(f.tree.exists(QStringLiteral("report.txt")));
        QVERIFY(f.tree.exists(QStringLiteral("docs/a.txt")));
    }

    void undo_and_redo_never_replace()
    {
        Fixture f({{QStringLiteral("a.txt"), "a"}});
        FakePrompter prompter;
        const QModelIndex index = f.index_of(QStringLiteral("a.txt"));
        prompter.on_dialog = answer_name(QStringLiteral("b.txt"));
        f.tree_view.rename_item(index);
        QVERIFY(f.tree.exists(QStringLiteral("b.txt")));
        // A new file now holds the old name. Taking the rename back would mean putting "b.txt"
        // over it, so the undo is refused and both files keep their contents.
        f.tree.write_file(QStringLiteral("a.txt"), "newcomer");

        LogCapture log;
        f.tree_view.undo();
        QVERIFY(log.contains(QStringLiteral("WARNING: Undo failed: ")));
        QCOMPARE(f.tree.read_file(QStringLiteral("a.txt")), QByteArray("newcomer"));
        QCOMPARE(f.tree.read_file(QStringLiteral("b.txt")), QByteArray("a"));

        // A new file undone, something else put there, then redone: the
        // something else stays as it is.
        QVERIFY(QFile::remove(f.at(QStringLiteral("a.txt"))));
        prompter.on_dialog = answer_name(QStringLiteral("n.txt"));
        f.tree_view.create_new_file(f.tree.root());
        f.tree_view.undo();
        QVERIFY(!f.tree.exists(QStringLiteral("n.txt")));
        // The undone creation left this name free, and another file takes it. Redo would create an
        // empty file there and so must notice that the name is in use.
        f.tree.write_file(QStringLiteral("n.txt"), "keep me");
        log.clear();
        f.tree_view.redo();
        QVERIFY(log.contains(QStringLiteral("WARNING: Redo failed: ")));
        QCOMPARE(f.tree.read_file(QStringLiteral("n.txt")), QByteArray("keep me"));
        // The rename's record left this stack with its refused undo, and the new file's record
        // left it when undone. The refused redo put that second record back, which makes one.
        QCOMPARE(f.tree_view._undo_stack.size(), 1);

        // Undo and redo with nothing to do log nothing.
        Fixture empty({});
        log.clear();
        empty.tree_view.undo();
        empty.tree_view.redo();
        QVERIFY(log.lines().isEmpty());
    }

    // A record naming no full path is never taken against the program's
    // working folder.
    void undo_and_redo_need_full_paths()
    {
        Fixture f({});
        TempTree working({{QStringLiteral("a.txt"), "a"}});
        const QString was = QDir::currentPath();
        // The working folder really holds an "a.txt". If the record's bare names were read against
        // it, there would be a file to rename, and the listing would show it.
        QVERIFY(QDir::setCurrent(working.root()));
        LogCapture log;
        f.tree_view.add_undo_action(UndoRecord::rename(QStringLiteral("b.txt"), QStringLiteral("a.txt")));
        f.tree_view.undo();
        f.tree_view.redo();
        // Put back before the comparisons. A failing QCOMPARE returns from the function at once
        // and would leave the tests that follow in a folder that is about to be deleted.
        QVERIFY(QDir::setCurrent(was));
        QCOMPARE(working.listing(), QStringList{QStringLiteral("a.txt")});
        QCOMPARE(log.lines(), QStringList({QStringLiteral("WARNING: Undo failed: Not a full path: 'b.txt'"),
                                           QStringLiteral("WARNING: Redo failed: Not a full path: 'b.txt'")}));
    }

    // ------------------------------------------------------------ new and rename

    void new_folder_answers_data()
    {
        // The optional tells two answers apart: an empty text is a dialog accepted with nothing
        // typed, no value is a dialog cancelled. Both must leave the folder alone without a
        // message.
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("listing");
        const QStringList start{QStringLiteral("file"), QStringLiteral("old/")};
        QTest::newRow("new") << std::optional<QString>(QStringLiteral("fresh")) << QString()
                             << (QStringList(start) << QStringLiteral("fresh/"));
        // Blanks around a folder's name are kept, while the New File and Rename rows further down
        // show that file names are trimmed.
        QTest::newRow("blanks kept") << std::optional<QString>(QStringLiteral(" b ")) << QString()
                                     << (QStringList{QStringLiteral(" b /")} << start);
        // A separator in the answer makes the folders in between as well, unlike New File, which
        // fails when the folder is missing.
        QTest::newRow("nested") << std::optional<QString>(QStringLiteral("a/b")) << QString()
                                << (QStringList{QStringLiteral("a/"), QStringLiteral("a/b/")} << start);
        QTest::newRow("folder exists") << std::optional<QString>(QStringLiteral("old"))
                                       << QStringLiteral("Folder already exists.") << start;
        QTest::newRow("file exists") << std::optional<QString>(QStringLiteral("file"))
                                     << QStringLiteral("Folder already exists.") << start;
        QTest::newRow("under a file") << std::optional<QString>(QStringLiteral("file/x"))
                                      << QStringLiteral("Failed to create folder: ") << start;
        QTest::newRow("empty") << std::optional<QString>(QString()) << QString() << start;
        QTest::newRow("cancelled") << std::optional<QString>() << QString() << start;
    }

    void new_folder_answers()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, message);
        QFETCH(QStringList, listing);
        Fixture f({{QStringLiteral("file"), "f"}, {QStringLiteral("old/"), {}}});
        FakePrompter prompter;
        prompter.text_answer = answer;
        f.tree_view.create_new_folder(f.tree.root());
        QCOMPARE(prompter.text_prompts, QStringList{QStringLiteral("New Folder|Name:")});
        // The rows put the new names before or after the starting ones as was convenient, so the
        // expected list is sorted here to match the tree's listing.
        listing.sort();
        QCOMPARE(f.tree.listing(), listing);
        QCOMPARE(prompter.boxes.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(prompter.boxes.first().title, QStringLiteral("Error"));
            QVERIFY2(prompter.boxes.first().text.startsWith(message), qPrintable(prompter.boxes.first().text));
        }
        // The tree starts with two entries, "file" and "old/", so a longer list means that a
        // folder was made and that a single undo record is due.
        const bool made = listing.size() > 2;
        QCOMPARE(f.tree_view._undo_stack.size(), made ? 1 : 0);
        if (made && answer == QStringLiteral("a/b")) {
            // The record names the innermost folder only.
            f.tree_view.undo();
            QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("a/"), QStringLiteral("file"), QStringLiteral("old/")}));
        }
    }

    void new_file_answers_data()
    {
        // `message` is the beginning of the box's text, empty when no box is due. `created` is
        // empty when the answer must make nothing.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("created");
        QTest::newRow("trimmed") << QStringLiteral("  notes.txt ") << QString() << QStringLiteral("notes.txt");
        // The name is taken by a folder, yet the answer is refused like a taken file name: what
        // matters is that something is there, not its kind.
        QTest::newRow("folder of that name") << QStringLiteral("old") << QStringLiteral("File already exists.") << QString();
        QTest::newRow("missing folder") << QStringLiteral("nowhere/x.txt") << QStringLiteral("Failed to create file: ")
                                        << QString();
        QTest::newRow("blanks") << QStringLiteral("   ") << QString() << QString();
    }

    void new_file_answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QString, created);
        Fixture f({{QStringLiteral("old/"), {}}});
        FakePrompter prompter;
        prompter.on_dialog = answer_name(answer);
        f.tree_view.create_new_file(f.tree.root());
        QCOMPARE(prompter.dialog_titles, QStringList{QStringLiteral("New File")});
        QCOMPARE(prompter.boxes.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(prompter.boxes.first().text.startsWith(message), qPrintable(prompter.boxes.first().text));
        QCOMPARE(f.tree.listing(), created.isEmpty() ? QStringList{QStringLiteral("old/")}
                                                     : QStringList({created, QStringLiteral("old/")}));
        // A new file is empty. The comparison would also fail if the file were missing a name
        // match, as the listing above fixes the exact name.
        if (!created.isEmpty())
            QCOMPARE(QFileInfo(f.at(created)).size(), 0);
        QCOMPARE(f.tree_view._undo_stack.size(), created.isEmpty() ? 0 : 1);
    }

    void rename_preselects_the_base_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("preselected");
        // The selection ends before the last dot, so typing replaces the name and keeps the
        // extension: "report.final.pdf" gives "report.final". A dot at the very start begins no
        // extension, and a folder is selected whole even with a dot in its name.
        QTest::newRow("two dots") << QStringLiteral("report.final.pdf") << QStringLiteral("report.final");
        QTest::newRow("no extension") << QStringLiteral("notes") << QStringLiteral("notes");
        QTest::newRow("dot name") << QStringLiteral(".gitignore") << QStringLiteral(".gitignore");
        QTest::newRow("folder") << QStringLiteral("photos.2023/") << QStringLiteral("photos.2023");
    }

    void rename_preselects_the_base_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, preselected);
        Fixture f({{name, "x"}});
        FakePrompter prompter;
        // The trailing slash tells TempTree to make a folder. It is not part of the name, so it is
        // cut off before the index is looked up.
        const QString item = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
        QString selected;
        prompter.on_dialog = [&](QDialog& dialog) {
            selected = static_cast<NameDialog&>(dialog).line_edit->selectedText();
            // The dialog is refused after the look at its selection, so the item keeps its name
            // and only the preselection is tested.
            return int(QDialog::Rejected);
        };
        // From any column of the row, as the tree's context menu may give.
        f.tree_view.rename_item(f.index_of(item).siblingAtColumn(2));
        QCOMPARE(prompter.dialog_titles, QStringList{QStringLiteral("Rename")});
        QCOMPARE(selected, preselected);
    }

    void rename_answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("listing");
        QTest::newRow("renamed") << QStringLiteral(" c.txt ") << QString()
                                 << QStringList({QStringLiteral("b.txt"), QStringLiteral("c.txt")});
        QTest::newRow("taken") << QStringLiteral("b.txt") << QStringLiteral("A file or folder with that name already exists.")
                               << QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        // The old name given again is neither a clash nor a rename: no box appears and no record
        // is added.
        QTest::newRow("unchanged") << QStringLiteral("a.txt") << QString()
                                   << QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        // "A.txt" and "a.txt" are two names to a file system that tells case apart, so a change of
        // case is a real rename with its own record and not a clash with the item itself.
        QTest::newRow("case only") << QStringLiteral("A.txt") << QString()
                                   << QStringList({QStringLiteral("A.txt"), QStringLiteral("b.txt")});
        QTest::newRow("empty") << QString() << QString() << QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    }

    void rename_answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QStringList, listing);
        Fixture f({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
        FakePrompter prompter;
        prompter.on_dialog = answer_name(answer);
        f.tree_view.rename_item(f.index_of(QStringLiteral("a.txt")));
        QCOMPARE(f.tree.listing(), listing);
        QCOMPARE(prompter.boxes.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(prompter.boxes.first().text, message);
        // A rename took place exactly when the expected listing no longer holds "a.txt". The
        // number of records and the undo that follows hang on this.
        const bool renamed = !listing.contains(QStringLiteral("a.txt"));
        QCOMPARE(f.tree_view._undo_stack.size(), renamed ? 1 : 0);
        if (renamed) {
            f.tree_view.undo();
            QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        }
    }

    void rename_from_the_item_menu_takes_the_clicked_item()
    {
        Fixture f({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
        f.tree_view.resize(600, 300);
        f.tree_view.show();
        // The folder's rows arrive in the background, and a row has a rectangle to click on only
        // once the view has laid it out.
        QVERIFY(QTest::qWaitFor([&] { return f.tree_view.visualRect(f.index_of(QStringLiteral("b.txt"))).isValid(); }));
        FakePrompter prompter;
        prompter.menu_choices = {QStringLiteral("Rename")};
        prompter.on_dialog = answer_name(QStringLiteral("z.txt"));
        // "a.txt" is selected while the menu is opened over "b.txt". The listing at the end shows
        // that the row under the pointer was renamed and the selection left out of it.
        f.select(&f.tree_view, {QStringLiteral("a.txt")});
        const QPoint on_b = f.tree_view.visualRect(f.index_of(QStringLiteral("b.txt"))).center();
        // The event goes to the viewport, so its position is in viewport coordinates; the menu's
        // place on the screen is passed separately as a global point.
        QContextMenuEvent event(QContextMenuEvent::Mouse, on_b, f.tree_view.viewport()->mapToGlobal(on_b));
        QApplication::sendEvent(f.tree_view.viewport(), &event);
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("a.txt"), QStringLiteral("z.txt")}));
    }

    // ------------------------------------------------------------ archives

    void compress_writes_beside_the_item()
    {
        Fixture f({{QStringLiteral("docs/b.txt"), "b"},
                   {QStringLiteral("docs/zz/"), {}},
                   {QStringLiteral("docs/sub/a.txt"), "a"},
                   {QStringLiteral("report.txt"), "r"},
                   {QStringLiteral("empty/"), {}}});
        FakePrompter prompter;
        f.tree_view.compress_item(f.at(QStringLiteral("docs")));
        f.tree_view.compress_item(f.at(QStringLiteral("report.txt")));
        f.tree_view.compress_item(f.at(QStringLiteral("empty")));
        QVERIFY(prompter.boxes.isEmpty());
        // A folder's archive holds its contents without the folder's own name in front. Subfolders
        // come first, with a trailing slash so that empty ones survive, then the folder's files,
        // then what lies deeper.
        QCOMPARE(zip_member_names(f.at(QStringLiteral("docs.zip"))),
                 QStringList({QStringLiteral("sub/"), QStringLiteral("zz/"), QStringLiteral("b.txt"), QStringLiteral("sub/a.txt")}));
        // The ending is added to the full file name, giving "report.txt.zip", and the file is
        // stored under its bare name. An empty folder gives a valid archive with no members.
        QCOMPARE(zip_member_names(f.at(QStringLiteral("report.txt.zip"))), QStringList{QStringLiteral("report.txt")});
        QCOMPARE(zip_member_names(f.at(QStringLiteral("empty.zip"))), QStringList());
        QVERIFY(f.tree_view._undo_stack.isEmpty());
        // The archive is a file like any other new one, not a private one.
        f.tree.write_file(QStringLiteral("fresh"), "x");
        // The permissions of a new file depend on the process's umask, so the expected value is
        // read from a file written the same moment instead of being fixed here.
        QCOMPARE(QFileInfo(f.at(QStringLiteral("docs.zip"))).permissions(),
                 QFileInfo(f.at(QStringLiteral("fresh"))).permissions());
    }

    // A compression that fails leaves nothing and says why; a full disk in
    // the system's words.
    void a_failed_compression_leaves_nothing_behind_data()
    {
        // `where` is relative to the tree, and empty stands for the tree's own folder.
        // "reason_end" is compared with the end of the message; its "<root>" is replaced at run
        // time, since the temporary folder's path is not known when the rows are made.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason_end");
        QTest::newRow("a file unreadable") << QStringLiteral("open_file") << QStringLiteral("docs/b.txt") << EIO
                                           << QStringLiteral("/docs/b.txt'");
        // The archive, beside the folder, is the one file written.
        QTest::newRow("the disk full") << QStringLiteral("write_data") << QString() << ENOSPC
                                       << QStringLiteral("Failed to compress: No space left on device");
        // The close is the archive's last word on its writes.
        QTest::newRow("the close fails") << QStringLiteral("close_file") << QString() << EDQUOT
                                         << QStringLiteral("Disk quota exceeded: '<root>/docs.zip'");
    }

    void a_failed_compression_leaves_nothing_behind()
    {
        QFETCH(QString, operation);
        QFETCH(QString, where);
        QFETCH(int, code);
        QFETCH(QString, reason_end);
        Fixture f({{QStringLiteral("docs/a.txt"), "a"}, {QStringLiteral("docs/b.txt"), "b"}});
        FakePrompter prompter;
        {
            ScopedFailure failure(operation, where.isEmpty() ? f.tree.root() + QLatin1Char('/') : where, code);
            f.tree_view.compress_item(f.at(QStringLiteral("docs")));
            // Exactly one failure shows two things: the planted fault was really met, and the
            // compression gave up at once instead of trying again.
            QCOMPARE(failure.failures(), 1);
        }
        QCOMPARE(prompter.boxes.size(), 1);
        const QString text = prompter.boxes.first().text;
        QVERIFY2(text.startsWith(QStringLiteral("Failed to compress: ")) && text.endsWith(QString(reason_end).replace(QStringLiteral("<root>"), f.tree.root())),
                 qPrintable(text));
        // Neither a finished "docs.zip" nor a temporary file may be left beside the folder, and
        // the folder's own files are untouched.
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("docs/"), QStringLiteral("docs/a.txt"), QStringLiteral("docs/b.txt")}));
    }

    void compress_never_touches_an_existing_archive()
    {
        Fixture f({{QStringLiteral("docs/a.txt"), "a"}, {QStringLiteral("docs.zip"), "precious"}});
        FakePrompter prompter;
        // Compress does not look for a free name, as paste and extract do. The archive's name is
        // fixed by the item, so a taken one is refused and the old file keeps its bytes.
        f.tree_view.compress_item(f.at(QStringLiteral("docs")));
        QCOMPARE(prompter.boxes.size(), 1);
        QVERIFY2(prompter.boxes.first().text.startsWith(QStringLiteral("Failed to compress: ")),
                 qPrintable(prompter.boxes.first().text));
        QCOMPARE(f.tree.read_file(QStringLiteral("docs.zip")), QByteArray("precious"));
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("docs.zip"), QStringLiteral("docs/"), QStringLiteral("docs/a.txt")}));
    }

    // Names go into the archive and back out as their bytes: two that
    // differ in one byte that is not UTF-8, or only in being decomposed or
    // composed, stay two files.
    void compress_and_extract_keep_names_as_bytes_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        // The bytes E9 and E8 each stand alone and are not valid UTF-8, so a conversion to text
        // would turn both into the same replacement character. In the other row both names read
        // alike, but one spells the last letter as "e" plus a combining accent and the other as
        // one character.
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9.txt") << QByteArray("caf\xe8.txt");
        QTest::newRow("decomposed beside composed") << QByteArray("Mae\xcc\x81") << QByteArray("Ma\xc3\xa9");
    }

    void compress_and_extract_keep_names_as_bytes()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        Fixture f({{QStringLiteral("docs/"), {}}});
        const QByteArray docs = QFile::encodeName(f.at(QStringLiteral("docs")));
        // The files are written by their raw bytes, since a path built as a QString could not name
        // the ones that are not UTF-8.
        fs_fixture::write_file_named(docs + '/' + first, "one");
        fs_fixture::write_file_named(docs + '/' + second, "two");
        FakePrompter prompter;
        f.tree_view.compress_item(f.at(QStringLiteral("docs")));
        f.tree_view.extract_item(f.at(QStringLiteral("docs.zip")));
        QVERIFY(prompter.boxes.isEmpty());
        const QMap<QByteArray, QByteArray> expected{{first, "one"}, {second, "two"}};
        // The source folder is compared too, which shows that compressing left it whole. Since
        // "docs" is taken, the archive is extracted to "docs (1)".
        QCOMPARE(fs_fixture::tree_named(docs), expected);
        QCOMPARE(fs_fixture::tree_named(QFile::encodeName(f.at(QStringLiteral("docs (1)")))), expected);
    }

    // A view can neither show nor act on a name that is not UTF-8: Qt's
    // conversion would take one of its lossy twins in its place. Handed such
    // a name all the same (by the assistant, a folder the view was asked to
    // act in, a file URL on the clipboard), every action refuses it and says
    // why; nothing on disk changes, the real item and both twins included.
    void actions_never_reach_a_lossy_twin_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("copy") << QStringLiteral("copy") << QStringLiteral("Failed to copy: ");
        QTest::newRow("cut") << QStringLiteral("cut") << QStringLiteral("Failed to cut: ");
        // Where a message names the item, the undecodable byte appears as the replacement
        // character U+FFFD. The message may show it that way, but no action may use it as a path.
        QTest::newRow("paste a file URL")
            << QStringLiteral("paste url") << QStringLiteral("Failed to paste caf\uFFFD.txt:\n");
        QTest::newRow("paste into") << QStringLiteral("paste into") << QStringLiteral("Failed to paste: ");
        QTest::newRow("new file") << QStringLiteral("new file") << QStringLiteral("Failed to create file: ");
        QTest::newRow("new folder") << QStringLiteral("new folder") << QStringLiteral("Failed to create folder: ");
        QTest::newRow("move to trash") << QStringLiteral("trash") << QStringLiteral("Failed to move to trash: ");
        QTest::newRow("compress") << QStringLiteral("compress") << QStringLiteral("Failed to compress: ");
        QTest::newRow("extract") << QStringLiteral("extract") << QStringLiteral("Failed to extract: ");
        QTest::newRow("copy to") << QStringLiteral("copy to") << QStringLiteral("Failed to copy caf\uFFFD.txt: ");
        QTest::newRow("move to") << QStringLiteral("move to") << QStringLiteral("Failed to move sub\uFFFD: ");
        QTest::newRow("properties") << QStringLiteral("properties") << QStringLiteral("Failed to show properties: ");
    }

    void actions_never_reach_a_lossy_twin()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        Fixture f({{QStringLiteral("dest/"), {}}, {QStringLiteral("plain.txt"), "plain"}});
        lossy_twins::plant_files(f.tree.root(), "caf", ".txt");
        lossy_twins::plant_folders(f.tree.root(), "sub");
        lossy_twins::plant_files(f.tree.root(), "arch", ".zip");
        const QString archive = lossy_twins::path_of(f.tree.root(), lossy_twins::real("arch", ".zip"));
        archive_builder::write_zip(f.at(QStringLiteral("made.zip")), {archive_builder::file(QStringLiteral("a.txt"), "a")});
        // The archive is made under a plain name and then renamed over the planted one. The real
        // item is thus a readable zip, and only its name can be the ground for refusing it.
        fsops::rename(f.at(QStringLiteral("made.zip")), archive, fsops::ReplacePolicy::Replace);
        const QString file = lossy_twins::path_of(f.tree.root(), lossy_twins::real("caf", ".txt"));
        const QString folder = lossy_twins::path_of(f.tree.root(), lossy_twins::real("sub"));
        // A snapshot of names as bytes with their contents. Compared as text, the real item and a
        // twin could change places unnoticed.
        const QMap<QByteArray, QByteArray> before = fs_fixture::tree_named(fsops::encode(f.tree.root()));
        // Without the question and with an emptied trash, a deletion that got through would happen
        // at once and show up in the trash's "files" folder.
        set_confirm_delete(false);
        QDir(trash_dir()).removeRecursively();
        FakePrompter prompter;
        prompter.text_answer = QStringLiteral("new");
        // Both kinds of dialog would be accepted with usable answers, so an action that got as far
        // as asking would go on to change the tree. The checks at the end then show that no dialog
        // was opened at all.
        prompter.on_dialog = [&](QDialog& dialog) {
            if (auto* chooser = dynamic_cast<FolderSelectionDialog*>(&dialog))
                return choose_folder(f.at(QStringLiteral("dest")))(*chooser);
            if (dynamic_cast<NameDialog*>(&dialog))
                return answer_name(QStringLiteral("new.txt"))(dialog);
            return int(QDialog::Accepted);
        };
        const auto put_url = [](const QByteArray& encoded) {
            auto* data = new QMimeData();
            // The URL is given in its encoded form, which keeps a single byte such as %E9 as it
            // is. The clipboard takes over the mime data, so nothing is deleted here.
            data->setUrls({QUrl::fromEncoded(encoded)});
            QGuiApplication::clipboard()->setMimeData(data);
        };

        // Each branch starts one action on an item that is not UTF-8. For "paste url" it only
        // fills the clipboard, and the paste after the branches is the action under test.
        if (action == QLatin1String("copy")) {
            f.tree_view.copy_to_clipboard(file);
        } else if (action == QLatin1String("cut")) {
            f.tree_view.cut_to_clipboard(file);
        } else if (action == QLatin1String("paste url")) {
            // The URL any file manager gives for the real file.
            put_url("file://" + fsops::encode(f.tree.root()).toPercentEncoding("/") + "/caf%E9.txt");
        } else if (action == QLatin1String("paste into")) {
            // Here the clipboard names "plain.txt", which may be pasted, and only the target
            // folder is at fault. The later paste into "dest" is skipped for this action, because
            // it would rightly succeed and change the tree.
            put_url(QUrl::fromLocalFile(f.at(QStringLiteral("plain.txt"))).toEncoded());
            f.tree_view.paste_files(folder);
        } else if (action == QLatin1String("new file")) {
            f.tree_view.create_new_file(folder);
        } else if (action == QLatin1String("new folder")) {
            f.tree_view.create_new_folder(folder);
        } else if (action == QLatin1String("trash")) {
            f.tree_view.delete_item(file);
        } else if (action == QLatin1String("compress")) {
            f.tree_view.compress_item(file);
        } else if (action == QLatin1String("extract")) {
            f.tree_view.extract_item(archive);
        } else if (action == QLatin1String("copy to")) {
            f.tree_view.copy_file_to(file);
        } else if (action == QLatin1String("move to")) {
            f.tree_view.move_file_to(folder);
        } else if (action == QLatin1String("properties")) {
            f.tree_view.show_properties(file);
        }
        // Whatever the clipboard holds now is pasted too: it names nothing
        // the view may act on.
        if (action != QLatin1String("paste into"))
            f.tree_view.paste_files(f.at(QStringLiteral("dest")));
        QCOMPARE(fs_fixture::tree_named(fsops::encode(f.tree.root())), before);
        // Nothing was done, so nothing is taken back.
        press(&f.tree_view, QKeySequence::Undo);
        QCOMPARE(fs_fixture::tree_named(fsops::encode(f.tree.root())), before);
        QVERIFY(!QFileInfo::exists(trash_dir() + QStringLiteral("/files")) || QDir(trash_dir() + QStringLiteral("/files")).isEmpty());
        // One box in total, so the extra paste added none. After a refused copy or cut the
        // clipboard is still as init() cleared it and holds nothing to paste.
        QCOMPARE(prompter.boxes.size(), 1);
        QVERIFY2(prompter.boxes.first().text.startsWith(message), qPrintable(prompter.boxes.first().text));
        QVERIFY2(prompter.boxes.first().text.contains(QStringLiteral("not UTF-8")), qPrintable(prompter.boxes.first().text));
        QVERIFY(f.tree_view._undo_stack.isEmpty());
        QVERIFY(f.tree_view._redo_stack.isEmpty());
        // Neither a name nor a folder was asked for an action that cannot be.
        QVERIFY(prompter.dialog_titles.isEmpty());
        QVERIFY(prompter.text_prompts.isEmpty());
    }

    // A name never holds a NUL: the system would read only the part before
    // it. Given one (a file URL on the clipboard, a typed name, a typed
    // destination), the view says so and acts on nothing, neither on what
    // the part before the NUL names nor on the name without its NUL.
    void a_name_with_a_nul_is_refused_data()
    {
        // The messages are templates, because the tree's path is known only at run time and the
        // NUL is easier to read as a mark than inside a literal.
        QTest::addColumn<QString>("action");
        // %0 stands for the NUL, %R for the reason, %P for the folder.
        QTest::addColumn<QString>("message");
        QTest::newRow("paste a file URL") << QStringLiteral("paste url")
                                          << QStringLiteral("Failed to paste caf%0\u00e9.txt:\n%R");
        QTest::newRow("new folder") << QStringLiteral("new folder")
                                    << QStringLiteral("Failed to create folder: %R: '%P/made%0\u00e9'");
        QTest::newRow("new file") << QStringLiteral("new file")
                                  << QStringLiteral("Failed to create file: %R: '%P/made%0\u00e9'");
        QTest::newRow("rename") << QStringLiteral("rename") << QStringLiteral("Failed to rename: %R: '%P/made%0\u00e9'");
        QTest::newRow("copy to") << QStringLiteral("copy to")
                                 << QStringLiteral("Failed to copy plain.txt: %R: '%P/sub%0\u00e9'");
        QTest::newRow("move to") << QStringLiteral("move to")
                                 << QStringLiteral("Failed to move plain.txt: %R: '%P/sub%0\u00e9'");
    }

    void a_name_with_a_nul_is_refused()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        const QChar nul(u'\0');
        Fixture f({{QStringLiteral("dest/"), {}},
                   {QStringLiteral("plain.txt"), "plain"},
                   {QStringLiteral("caf"), "before the NUL"},
                   {QStringLiteral("caf\u00e9.txt"), "without the NUL"},
                   {QStringLiteral("sub/"), {}}});
        // The folder's path is filled in last, so nothing in it can be mistaken for one of the
        // other marks.
        message.replace(QStringLiteral("%0"), nul)
            .replace(QStringLiteral("%R"), QStringLiteral("the name holds a NUL character, which no file name can hold"))
            .replace(QStringLiteral("%P"), f.tree.root());
        const QString new_name = QStringLiteral("made") + nul + QStringLiteral("\u00e9");
        const QString destination = f.tree.root() + QStringLiteral("/sub") + nul + QStringLiteral("\u00e9");
        const QMap<QByteArray, QByteArray> before = fs_fixture::tree_named(fsops::encode(f.tree.root()));
        FakePrompter prompter;
        prompter.text_answer = new_name;
        // Rename and New File ask for a name, the other two for a folder, so the type of the
        // dialog decides which of the bad answers it gets.
        prompter.on_dialog = [&](QDialog& dialog) {
            if (auto* chooser = dynamic_cast<FolderSelectionDialog*>(&dialog))
                return choose_folder(destination)(*chooser);
            return answer_name(new_name)(dialog);
        };

        if (action == QLatin1String("paste url")) {
            auto* data = new QMimeData();
            // In the encoded URL the NUL is written %00, which keeps the text whole up to its end;
            // the real character appears only when the URL is decoded into a path.
            data->setUrls({QUrl::fromEncoded("file://" + fsops::encode(f.tree.root()).toPercentEncoding("/")
                                             + "/caf%00%C3%A9.txt")});
            QGuiApplication::clipboard()->setMimeData(data);
            f.tree_view.paste_files(f.at(QStringLiteral("dest")));
        } else if (action == QLatin1String("new folder")) {
            f.tree_view.create_new_folder(f.tree.root());
        } else if (action == QLatin1String("new file")) {
            f.tree_view.create_new_file(f.tree.root());
        } else if (action == QLatin1String("rename")) {
            f.tree_view.rename_item(f.index_of(QStringLiteral("plain.txt")));
        } else if (action == QLatin1String("copy to")) {
            f.tree_view.copy_file_to(f.at(QStringLiteral("plain.txt")));
        } else if (action == QLatin1String("move to")) {
            f.tree_view.move_file_to(f.at(QStringLiteral("plain.txt")));
        }
        QCOMPARE(fs_fixture::tree_named(fsops::encode(f.tree.root())), before);
        QVERIFY(f.tree_view._undo_stack.isEmpty());
        QCOMPARE(prompter.boxes.size(), 1);
        // The whole text is compared, not just its beginning. QString compares by length, so the
        // NUL inside the name has to be in the message too and does not end it early.
        QCOMPARE(prompter.boxes.first().text, message);
    }

    // The archive is private while it is written and takes a new file's
    // permissions only once it is complete.
    void compress_writes_a_private_temporary_file()
    {
        Fixture f({{QStringLiteral("docs/a.txt"), "a"}});
        ArchiveModeWatch watch(f.at(QStringLiteral("docs/a.txt")));
        // The watch takes the place of the real file system until the function ends. It must be in
        // place before the compression starts, or the opening of "a.txt" would pass unseen.
        platform::ScopedOverride<fsops::FileSystem> seam(watch);
        FakePrompter prompter;
        f.tree_view.compress_item(f.at(QStringLiteral("docs")));
        QVERIFY(prompter.boxes.isEmpty());
        // One entry means that "a.txt" was opened once and that one regular file was then open
        // beside "docs". Mode 0600 lets its owner alone read and write it. The listing after it
        // shows the finished archive and no leftover temporary file.
        QCOMPARE(watch.modes, QList<unsigned>{0600u});
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("docs.zip"), QStringLiteral("docs/"), QStringLiteral("docs/a.txt")}));
    }

    void extract_keeps_a_hostile_archive_inside_its_folder()
    {
        Fixture f({{QStringLiteral("photos/"), {}}});
        using namespace archive_builder;
        // Members that try to leave the target folder in different ways: by climbing up, by a full
        // path, by a drive letter, by backslashes, and by a link to /tmp with a file to be written
        // through it. "ok/fine.txt" is the ordinary member that must still arrive.
        write_zip(f.at(QStringLiteral("photos.zip")),
                  {file(QStringLiteral("../../evil.txt"), "1"), file(QStringLiteral("/abs/evil2.txt"), "2"),
                   file(QStringLiteral("C:/evil3.txt"), "3"), file(QStringLiteral("dir\\..\\..\\evil4.txt"), "4"),
                   file(QStringLiteral("ok/fine.txt"), "fine"), symlink(QStringLiteral("link"), QStringLiteral("/tmp")),
                   file(QStringLiteral("link/evil5.txt"), "5")});
        FakePrompter prompter;
        f.tree_view.extract_item(f.at(QStringLiteral("photos.zip")));
        // "photos" exists, so the extraction goes to "photos (1)". The expression keeps the
        // entries that do not begin with that folder, and these must be just the two that were
        // there before.
        QStringList outside = f.tree.listing().filter(QRegularExpression(QStringLiteral("^(?!photos \\(1\\)/)")));
        QCOMPARE(outside, QStringList({QStringLiteral("photos.zip"), QStringLiteral("photos/")}));
        const QStringList inside = f.tree.listing().filter(QStringLiteral("photos (1)/"));
        // The climbing parts of "../../evil.txt" are dropped and the rest of the name is kept, so
        // the file lands at the top of the target folder instead of above it.
        QVERIFY2(inside.contains(QStringLiteral("photos (1)/evil.txt")), qPrintable(inside.join(QLatin1Char(' '))));
        QVERIFY(inside.contains(QStringLiteral("photos (1)/ok/fine.txt")));
        QVERIFY(!QFileInfo(f.at(QStringLiteral("photos (1)/link"))).isSymLink());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/evil5.txt")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/abs/evil2.txt")));
        // The link member became a plain file, so the member meant to go
        // through it cannot be written and ends the extraction.
        QCOMPARE(prompter.boxes.size(), 1);
        QVERIFY(prompter.boxes.first().text.startsWith(QStringLiteral("Failed to extract: ")));
    }

    void extract_keeps_names_this_system_allows()
    {
        Fixture f({});
        using namespace archive_builder;
        // Question marks, asterisks and a trailing dot are ordinary in names on Linux. "x." and
        // "x" stand together on purpose: if the dot were cut off, one would collide with the
        // other.
        write_zip(f.at(QStringLiteral("names.zip")), {file(QStringLiteral("a?.txt"), "question"), file(QStringLiteral("a*.txt"), "star"),
                                                      file(QStringLiteral("x."), "dot"), file(QStringLiteral("x"), "plain")});
        FakePrompter prompter;
        f.tree_view.extract_item(f.at(QStringLiteral("names.zip")));
        QVERIFY(prompter.boxes.isEmpty());
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("names.zip"), QStringLiteral("names/"), QStringLiteral("names/a*.txt"),
                                                QStringLiteral("names/a?.txt"), QStringLiteral("names/x"), QStringLiteral("names/x.")}));
        // The contents are read as well, since the listing alone would not show the two files
        // swapped.
        QCOMPARE(f.tree.read_file(QStringLiteral("names/x.")), QByteArray("dot"));
        QCOMPARE(f.tree.read_file(QStringLiteral("names/x")), QByteArray("plain"));
    }

    void extract_undo_removes_the_folder_and_redo_brings_it_back_empty()
    {
        Fixture f({});
        archive_builder::write_zip(f.at(QStringLiteral("pack.zip")), {archive_builder::file(QStringLiteral("a.txt"), "a")});
        f.tree_view.extract_item(f.at(QStringLiteral("pack.zip")));
        QCOMPARE(f.tree.read_file(QStringLiteral("pack/a.txt")), QByteArray("a"));
        f.tree_view.undo();
        QCOMPARE(f.tree.listing(), QStringList{QStringLiteral("pack.zip")});
        // The record knows the folder but not what was in it, so redo makes an empty "pack" and
        // does not read the archive again.
        f.tree_view.redo();
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("pack.zip"), QStringLiteral("pack/")}));
    }

    // The zip Compress makes of a tree of 1,500 levels, far deeper than the
    // longest path the system takes, comes out whole.
    void extract_reaches_below_the_longest_path()
    {
        Fixture f({{QStringLiteral("docs/"), {}}});
        // Each level adds about five characters, so 1,500 levels make a path of some 7,500, while
        // Linux takes at most 4,096 in one call. The work has to go down folder by folder.
        QVERIFY(deep_tree::make(f.at(QStringLiteral("docs")), 1500, "bottom"));
        FakePrompter prompter;
        f.tree_view.compress_item(f.at(QStringLiteral("docs")));
        f.tree_view.extract_item(f.at(QStringLiteral("docs.zip")));
        const deep_tree::Measure found = deep_tree::measure(f.at(QStringLiteral("docs (1)")));
        // Both deep trees are removed before the checks, as a failing check leaves the function at
        // once. The measurements were taken before that and are kept in `found`.
        deep_tree::remove(f.at(QStringLiteral("docs/deep")));
        deep_tree::remove(f.at(QStringLiteral("docs (1)/deep")));
        QVERIFY2(prompter.boxes.isEmpty(), qPrintable(prompter.boxes.isEmpty() ? QString() : prompter.boxes.first().text.left(300)));
        QCOMPARE(found.levels, 1500);
        QCOMPARE(found.bottom, QByteArray("bottom"));
    }

    // A file whose close fails takes no name: the folder keeps only what was
    // extracted whole, and the box says why.
    void a_failed_extract_leaves_no_file_whose_close_failed()
    {
        Fixture f({});
        archive_builder::write_zip(f.at(QStringLiteral("pack.zip")), {archive_builder::file(QStringLiteral("a.txt"), "a")});
        FakePrompter prompter;
        {
            // The failure applies to files closed inside "pack", the folder the archive is
            // extracted to, so the archive's own closing is not meant. EDQUOT is an error that a
            // file system may report only at the close.
            ScopedFailure failure(QStringLiteral("close_file"), f.at(QStringLiteral("pack/")), EDQUOT);
            f.tree_view.extract_item(f.at(QStringLiteral("pack.zip")));
        }
        QCOMPARE(prompter.boxes.size(), 1);
        // The message names the file by its final path, although that name was never given to it.
        // The empty folder stays, since it was made before the failure.
        QCOMPARE(prompter.boxes.first().text,
                 QStringLiteral("Failed to extract: Disk quota exceeded: '") + f.at(QStringLiteral("pack/a.txt")) + QLatin1Char('\''));
        QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("pack.zip"), QStringLiteral("pack/")}));
    }

    // An extraction that fails deep down names a path of thousands of
    // characters; the box that says so fits the screen, its OK button
    // within reach, and keeps the whole text in its details.
    void a_failed_extract_says_so_in_a_box_that_fits_the_screen()
    {
        Fixture f({});
        // A thousand levels at about five characters each give the message a path of roughly 5,000
        // characters, enough to stretch an ordinary message box far beyond the screen.
        const QString deep = deep_tree::levels_path(1000);
        // A file entry named as a folder already made: that folder stays.
        archive_builder::write_zip(f.at(QStringLiteral("pack.zip")),
                                   {archive_builder::folder(deep + QStringLiteral("/")), archive_builder::file(deep, "x")});
        FakePrompter prompter;
        f.tree_view.extract_item(f.at(QStringLiteral("pack.zip")));
        // Removed before the first check, for a failing check would return and leave the deep
        // folder behind.
        deep_tree::remove(f.at(QStringLiteral("pack/deep")));
        QCOMPARE(prompter.boxes.size(), 1);
        const QString text = prompter.boxes.first().text;
        QVERIFY2(text.startsWith(QStringLiteral("Failed to extract: Is a directory: '") + f.at(QStringLiteral("pack/deep/deep"))),
                 qPrintable(text.left(300)));
        QVERIFY(text.size() > 5000);

        QWidget window;
        window.show();
        // The prompter in this test only notes the text, so the real box is built here from that
        // text. It gets a parent window, as it would in use.
        const std::unique_ptr<QMessageBox> box = fitted_message_box(QMessageBox::Warning, &window, QStringLiteral("Error"), text);
        box->show();
        const QRect room = window.screen()->availableGeometry();
        QVERIFY2(room.contains(box->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(box->frameGeometry().width()).arg(box->frameGeometry().height())
                                .arg(room.width()).arg(room.height())));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        QVERIFY(ok && ok->isVisible());
        // The button's corner is turned into screen coordinates first; its own coordinates begin
        // at its parent and could not be compared with the screen's room.
        QVERIFY(room.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        // With its details shown too.
        int details = 0;
        // The button that unfolds the details is the one with the action role. The condition
        // counts it and is then true, so the button is clicked, and the count afterwards shows
        // that there was exactly one.
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::ActionRole && ++details)
                button->click();
        }
        QCOMPARE(details, 1);
        // Lets the box take its new size before it is measured again.
        QCoreApplication::processEvents();
        QVERIFY2(room.contains(box->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2").arg(box->frameGeometry().width()).arg(box->frameGeometry().height())));
        QVERIFY(room.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        QVERIFY(box->text().startsWith(QStringLiteral("Failed to extract: Is a directory: '")));
        // The visible text is cut to fewer than 1,000 characters, although the message has more
        // than 5,000; nothing is lost, because the details hold the whole of it.
        QVERIFY(box->text().size() < 1000);
        QCOMPARE(box->detailedText(), text);
        // A short text is shown as it stands, with no details.
        const std::unique_ptr<QMessageBox> plain
            = fitted_message_box(QMessageBox::Warning, &window, QStringLiteral("Error"), QStringLiteral("Failed to extract: x"));
        QCOMPARE(plain->text(), QStringLiteral("Failed to extract: x"));
        QCOMPARE(plain->detailedText(), QString());
    }

    void damaged_archives_report_and_never_replace_good_files_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("not a zip") << QByteArray("not a zip");
        QTest::newRow("damaged member") << QByteArray("damaged");
    }

    void damaged_archives_report_and_never_replace_good_files()
    {
        QFETCH(QByteArray, kind);
        Fixture f({});
        const QString archive = f.at(QStringLiteral("pack.zip"));
        if (kind == "not a zip") {
            f.tree.write_file(QStringLiteral("pack.zip"), "this is plain text");
        } else {
            // Two members share one name. The first is good and gets written, the second is to
            // replace it and is the one that will be damaged.
            archive_builder::write_zip(archive, {archive_builder::file(QStringLiteral("a.txt"), "GOOD"),
                                                 archive_builder::file(QStringLiteral("a.txt"), "BADBADBAD")},
                                       true);
            QByteArray bytes = f.tree.read_file(QStringLiteral("pack.zip"));
            // One letter is changed and the length of 9 bytes stays, so the archive's offsets
            // still fit and only the member's checksum is wrong. This relies on the member's bytes
            // standing uncompressed in the file; otherwise nothing would be found to replace.
            bytes.replace("BADBADBAD", "BADXADBAD");
            f.tree.write_file(QStringLiteral("pack.zip"), bytes);
        }
        FakePrompter prompter;
        f.tree_view.extract_item(archive);
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Error"));
        QVERIFY2(prompter.boxes.first().text.startsWith(QStringLiteral("Failed to extract: ")),
                 qPrintable(prompter.boxes.first().text));
        // A failed extraction leaves no record, even though a folder, and perhaps good files in
        // it, stay on disk.
        QVERIFY(f.tree_view._undo_stack.isEmpty());
        if (kind == "not a zip") {
            QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("pack.zip"), QStringLiteral("pack/")}));
        } else {
            QCOMPARE(f.tree.listing(), QStringList({QStringLiteral("pack.zip"), QStringLiteral("pack/"), QStringLiteral("pack/a.txt")}));
            // The damaged second member must be found out before it takes the name, or the good
            // contents of the first would be gone.
            QCOMPARE(f.tree.read_file(QStringLiteral("pack/a.txt")), QByteArray("GOOD"));
        }
    }

    // ------------------------------------------------------------ copy to, move to

    void copy_to_and_move_to_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("listing");
        // The tree as it is at the start. The refused rows expect exactly this listing, so
        // half-done work would show.
        const QStringList start{QStringLiteral("box/"), QStringLiteral("box/held.txt"), QStringLiteral("dir/"),
                                QStringLiteral("dir/in.txt"), QStringLiteral("held.txt"), QStringLiteral("note.txt")};
        QTest::newRow("copy file") << "copy" << "note.txt" << "box" << QString()
                                   << QStringList({QStringLiteral("box/"), QStringLiteral("box/held.txt"),
                                                   QStringLiteral("box/note.txt"), QStringLiteral("dir/"),
                                                   QStringLiteral("dir/in.txt"), QStringLiteral("held.txt"),
                                                   QStringLiteral("note.txt")});
        // A taken name is refused here, while paste would pick a copy name.
        QTest::newRow("copy onto a taken name") << "copy" << "held.txt" << "box" << "Failed to copy held.txt: " << start;
        QTest::newRow("copy folder into itself") << "copy" << "dir" << "dir" << "Failed to copy dir: " << start;
        QTest::newRow("move folder") << "move" << "dir" << "box" << QString()
                                     << QStringList({QStringLiteral("box/"), QStringLiteral("box/dir/"),
                                                     QStringLiteral("box/dir/in.txt"), QStringLiteral("box/held.txt"),
                                                     QStringLiteral("held.txt"), QStringLiteral("note.txt")});
        // An empty destination stands for the tree's own folder, where "note.txt" already lies.
        // The move would have to replace the file with itself and is refused as a taken name.
        QTest::newRow("move where it is") << "move" << "note.txt" << "" << "Failed to move note.txt: " << start;
        QTest::newRow("move onto a taken name") << "move" << "held.txt" << "box" << "Failed to move held.txt: " << start;
        QTest::newRow("move onto a file") << "move" << "note.txt" << "held.txt" << "Failed to move note.txt: " << start;
        QTest::newRow("move into its own folder") << "move" << "box" << "box" << "Failed to move box: " << start;
        // Only an existing folder is a destination: a typed path that does
        // not exist is refused, never taken as a new name.
        QTest::newRow("move to a path that does not exist")
            << "move" << "note.txt" << "renamed.txt" << "Failed to move note.txt: No such file or directory" << start;
        QTest::newRow("copy to a path that does not exist")
            << "copy" << "note.txt" << "new/renamed.txt" << "Failed to copy note.txt: No such file or directory" << start;
    }

    void copy_to_and_move_to()
    {
        QFETCH(QString, operation);
        QFETCH(QString, item);
        QFETCH(QString, destination);
        QFETCH(QString, message);
        QFETCH(QStringList, listing);
        Fixture f({{QStringLiteral("box/held.txt"), "in box"},
                   {QStringLiteral("dir/in.txt"), "in"},
                   {QStringLiteral("held.txt"), "outside"},
                   {QStringLiteral("note.txt"), "note"}});
        FakePrompter prompter;
        QString opened_on;
        // The answer is given for the chooser; where it opened is noted on the way and checked
        // below to be the folder the item lies in.
        prompter.on_dialog = choose_folder(destination.isEmpty() ? f.tree.root() : f.at(destination), &opened_on);
        if (operation == QLatin1String("copy"))
            f.tree_view.copy_file_to(f.at(item));
        else
            f.tree_view.move_file_to(f.at(item));
        QCOMPARE(prompter.dialog_titles, QStringList{QStringLiteral("Select Destination Folder")});
        QCOMPARE(opened_on, f.tree.root());
        QCOMPARE(f.tree.listing(), listing);
        QCOMPARE(prompter.boxes.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(prompter.boxes.first().title, QStringLiteral("Error"));
            QVERIFY2(prompter.boxes.first().text.startsWith(message), qPrintable(prompter.boxes.first().text));
        }
        // "held.txt" exists outside and inside "box" with different contents, so a replaced file
        // would show here even though the listing stays the same.
        QCOMPARE(f.tree.read_file(QStringLiteral("box/held.txt")), QByteArray("in box"));
        // Holds for the rows that succeed as well: copying and moving through the chooser leave no
        // undo record.
        QVERIFY(f.tree_view._undo_stack.isEmpty());
    }

    // A typed destination that is no full path is read in the folder the
    // chooser shows (the first item's), never in the program's working
    // folder, which holds a "box" too; nothing may land there.
    void a_relative_destination_is_read_in_the_chooser_folder_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("listing");
        QTest::newRow("copy into a folder") << "copy" << "box" << QString()
                                            << QStringList({QStringLiteral("box/"), QStringLiteral("box/note.txt"),
                                                            QStringLiteral("note.txt")});
        QTest::newRow("move to a new name") << "move" << "renamed.txt"
                                            << "Failed to move note.txt: No such file or directory"
                                            << QStringList({QStringLiteral("box/"), QStringLiteral("note.txt")});
        QTest::newRow("move into a folder") << "move" << "box" << QString()
                                            << QStringList({QStringLiteral("box/"), QStringLiteral("box/note.txt")});
    }

    void a_relative_destination_is_read_in_the_chooser_folder()
    {
        QFETCH(QString, operation);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QStringList, listing);
        Fixture f({{QStringLiteral("box/"), {}}, {QStringLiteral("note.txt"), "note"}});
        // This folder has a "box" too, so a destination read against the wrong folder would
        // succeed without an error. Only the listing of this tree can show the mistake.
        TempTree elsewhere({{QStringLiteral("box/"), {}}});
        const WorkingFolder in_elsewhere(elsewhere.root());
        // If the working folder could not be changed, the test would prove nothing, so it stops
        // here.
        QVERIFY(in_elsewhere.entered());
        FakePrompter prompter;
        prompter.on_dialog = choose_folder(typed);
        if (operation == QLatin1String("copy"))
            f.tree_view.copy_file_to(f.at(QStringLiteral("note.txt")));
        else
            f.tree_view.move_file_to(f.at(QStringLiteral("note.txt")));
        QCOMPARE(prompter.boxes.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(prompter.boxes.first().text.startsWith(message), qPrintable(prompter.boxes.first().text));
        QCOMPARE(f.tree.listing(), listing);
        QCOMPARE(elsewhere.listing(), QStringList{QStringLiteral("box/")});
    }

    void copy_to_takes_the_selection_when_the_item_is_in_it()
    {
        Fixture f({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}, {QStringLiteral("c.txt"), "c"},
                   {QStringLiteral("out/"), {}}});
        FakePrompter prompter;
        prompter.on_dialog = choose_folder(f.at(QStringLiteral("out")));
        // "b.txt" is part of the selection, so the first call takes both selected files. "c.txt"
        // is not, so the second call takes it alone and leaves the selection out.
        f.select(&f.tree_view, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        f.tree_view.copy_file_to(f.at(QStringLiteral("b.txt")));
        f.tree_view.copy_file_to(f.at(QStringLiteral("c.txt")));
        QCOMPARE(f.tree.listing().filter(QStringLiteral("out/")),
                 QStringList({QStringLiteral("out/"), QStringLiteral("out/a.txt"), QStringLiteral("out/b.txt"),
                              QStringLiteral("out/c.txt")}));
        // Cancelled: nothing.
        prompter.on_dialog = nullptr;
        // With no answer set the chooser counts as cancelled, and the file stays where it is.
        f.tree_view.move_file_to(f.at(QStringLiteral("c.txt")));
        QVERIFY(f.tree.exists(QStringLiteral("c.txt")));
    }

    // ------------------------------------------------------------ trash

    void trash_puts_the_outermost_items_in_the_freedesktop_trash_data()
    {
        // An empty `item` means that the Delete key is pressed; otherwise delete_item() is called
        // for that item, as from its menu. `trashed` lists what must arrive in the trash, which
        // can be less than what was selected.
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("trashed");
        QTest::newRow("one folder") << QStringList() << QStringLiteral("Holiday Photos")
                                    << QStringLiteral("Are you sure you want to move Holiday Photos to the trash?")
                                    << QStringList{QStringLiteral("Holiday Photos")};
        // The file lies inside the selected folder and goes with it, so the question names one
        // item. Moving the file separately would either take it out of its folder or fail once the
        // folder is gone.
        QTest::newRow("folder and its file") << QStringList({QStringLiteral("Holiday Photos/a.jpg"), QStringLiteral("Holiday Photos")})
                                             << QString()
                                             << QStringLiteral("Are you sure you want to move Holiday Photos to the trash?")
                                             << QStringList{QStringLiteral("Holiday Photos")};
        QTest::newRow("three selected") << QStringList({QStringLiteral("x.txt"), QStringLiteral("y.txt"), QStringLiteral("z.txt")})
                                        << QStringLiteral("y.txt")
                                        << QStringLiteral("Are you sure you want to move 3 items to the trash?")
                                        << QStringList({QStringLiteral("x.txt"), QStringLiteral("y.txt"), QStringLiteral("z.txt")});
        // An item outside the selection is taken alone, and "x.txt", though selected, stays.
        QTest::newRow("item outside the selection") << QStringList({QStringLiteral("x.txt")}) << QStringLiteral("y.txt")
                                                    << QStringLiteral("Are you sure you want to move y.txt to the trash?")
                                                    << QStringList{QStringLiteral("y.txt")};
    }

    void trash_puts_the_outermost_items_in_the_freedesktop_trash()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, item);
        QFETCH(QString, question);
        QFETCH(QStringList, trashed);
        Fixture f({{QStringLiteral("Holiday Photos/a.jpg"), "jpg"},
                   {QStringLiteral("x.txt"), "x"},
                   {QStringLiteral("y.txt"), "y"},
                   {QStringLiteral("z.txt"), "z"}});
        // Emptied first, because a name already in the trash would force a different one on the
        // new arrival, and the checks below look for the original names.
        QDir(trash_dir()).removeRecursively();
        FakePrompter prompter;
        QString asked;
        prompter.on_dialog = [&](QDialog& dialog) {
            asked = dialog.findChild<QLabel*>()->text();
            return int(QDialog::Accepted);
        };
        f.select(&f.tree_view, selection);
        if (item.isEmpty())
            press(&f.tree_view, QKeySequence::Delete);
        else
            f.tree_view.delete_item(f.at(item));
        QCOMPARE(prompter.dialog_titles, QStringList{QStringLiteral("Move to Trash")});
        QCOMPARE(asked, question);
        QVERIFY(prompter.boxes.isEmpty());
        for (const QString& name : trashed) {
            QVERIFY(!f.tree.exists(name));
            // The freedesktop trash keeps two entries for an item: the item itself under "files",
            // and under "info" a record of the same name plus ".trashinfo" with its old path and
            // the time of deletion.
            QVERIFY(QFileInfo::exists(trash_dir() + QStringLiteral("/files/") + name));
            QFile info(trash_dir() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
            QVERIFY(info.open(QIODevice::ReadOnly));
            const QByteArray record = info.readAll();
            QVERIFY2(record.contains("[Trash Info]"), record.constData());
            QVERIFY2(record.contains("Path="), record.constData());
            QVERIFY(record.contains("DeletionDate="));
        }
        if (trashed.contains(QStringLiteral("Holiday Photos")))
            QVERIFY(QFileInfo::exists(trash_dir() + QStringLiteral("/files/Holiday Photos/a.jpg")));
    }

    void trash_asks_only_when_asked_to_and_stops_when_refused()
    {
        Fixture f({{QStringLiteral("x.txt"), "x"}, {QStringLiteral("y.txt"), "y"}});
        FakePrompter prompter;
        LogCapture log;
        // With no answer set, the prompter refuses the dialog.
        f.tree_view.delete_item(f.at(QStringLiteral("x.txt"))); // refused
        QVERIFY(f.tree.exists(QStringLiteral("x.txt")));
        QVERIFY(log.contains(QStringLiteral("INFO: Deletion cancelled by user.")));
        press(&f.tree_view, QKeySequence::Delete); // nothing selected
        QVERIFY(log.contains(QStringLiteral("INFO: No paths selected for deletion.")));
        // Still the one dialog of the refused deletion: an empty selection is noticed before the
        // question is asked.
        QCOMPARE(prompter.dialog_titles.size(), 1);

        set_confirm_delete(false);
        f.tree_view.delete_item(f.at(QStringLiteral("x.txt")));
        // The count stays at one although a file was deleted, so the setting was followed without
        // a new dialog.
        QCOMPARE(prompter.dialog_titles.size(), 1);
        QVERIFY(!f.tree.exists(QStringLiteral("x.txt")));
    }

    void a_trash_run_cut_short_still_resumes_the_workers()
    {
        set_confirm_delete(false);
        Fixture f({{QStringLiteral("x.txt"), "x"}, {QStringLiteral("y.txt"), "y"}});
        // The plain model of the fixture has no workers to pause, so this test puts a
        // ThumbnailFileSystemModel beneath the proxy.
        ThumbnailFileSystemModel shared;
        shared.setRootPath(f.tree.root());
        f.proxy.setSourceModel(&shared);
        // Changing the source resets the proxy and makes the view's old root index worthless, so
        // it has to be set again from the new model.
        f.tree_view.setRootIndex(f.proxy.mapFromSource(shared.index(f.tree.root())));
        struct Throwing final : platform::Trash {
            bool move_to_trash(const QString&) override { throw std::runtime_error("the trash went away"); }
        } throwing;
        LogCapture log;
        {
            platform::ScopedOverride<platform::Trash> in_place(throwing);
            // The exception comes out of delete_item() unchanged; the view tidies up as it passes
            // and does not swallow it. The inner block then puts the real trash back for the
            // second deletion.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.tree_view.delete_item(f.at(QStringLiteral("x.txt"))));
        }
        // The last message about pausing says False, so the workers were set going again even
        // though the normal end of the run was never reached.
        QVERIFY(log.lines().filter(QStringLiteral("pausing workers")).last().endsWith(QStringLiteral("False")));
        // Nothing is left half-busy: the next request runs.
        f.tree_view.delete_item(f.at(QStringLiteral("y.txt")));
        QVERIFY(!f.tree.exists(QStringLiteral("y.txt")));
        QVERIFY(f.tree.exists(QStringLiteral("x.txt")));
        // The shared model is declared after the fixture and so is destroyed before it. The proxy
        // goes back to the fixture's own model first, and shutdown() comes before the destructor.
        f.proxy.setSourceModel(&f.model);
        shared.shutdown();
    }

    void shift_delete_cuts_and_ctrl_delete_trashes()
    {
        Fixture f({{QStringLiteral("x.txt"), "x"}});
        set_confirm_delete(false);
        f.select(&f.tree_view, {QStringLiteral("x.txt")});
        // Shift+Delete is a second key combination for Cut: the file stays and is only noted. The
        // selection remains too, which is what Ctrl+Delete acts on afterwards.
        QTest::keyClick(&f.tree_view, Qt::Key_Delete, Qt::ShiftModifier);
        QVERIFY(f.tree.exists(QStringLiteral("x.txt")));
        QCOMPARE(f.tree_view._cut_paths, QStringList{f.at(QStringLiteral("x.txt"))});
        QTest::keyClick(&f.tree_view, Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(!f.tree.exists(QStringLiteral("x.txt")));
    }

    void trash_retries_and_reports_what_never_went_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("reported");
        // Two failures need a third attempt, which works. With -1 each attempt fails, and the view
        // gives up after 10 and reports the item.
        QTest::newRow("third attempt works") << 2 << 3 << false;
        QTest::newRow("never works") << -1 << 10 << true;
    }

    void trash_retries_and_reports_what_never_went()
    {
        QFETCH(int, failures);
        QFETCH(int, attempts);
        QFETCH(bool, reported);
        set_confirm_delete(false);
        Fixture f({{QStringLiteral("stuck.txt"), "s"}, {QStringLiteral("zfine.txt"), "f"}});
        ThumbnailFileSystemModel shared;
        shared.setRootPath(f.tree.root());
        f.proxy.setSourceModel(&shared);
        f.tree_view.setRootIndex(f.proxy.mapFromSource(shared.index(f.tree.root())));

        // Two separate trashes, so that the attempts for the stubborn file and for the other one
        // are counted apart. The Chooser below sends each path to one of them by its ending.
        FlakyTrash trash(0);
        FlakyTrash flaky(failures);
        struct Chooser final : platform::Trash {
            FlakyTrash* stuck;
            FlakyTrash* fine;
            bool move_to_trash(const QString& path) override
            {
                return (path.endsWith(QLatin1String("stuck.txt")) ? stuck : fine)->move_to_trash(path);
            }
        } chooser;
        chooser.stuck = &flaky;
        chooser.fine = &trash;
        platform::ScopedOverride<platform::Trash> in_place(chooser);
        FakePrompter prompter;
        LogCapture log;
        QStringList pause_state;
        // At each attempt the pause messages logged so far are noted as one text. The first of
        // these must be a single True, which means that the workers were paused before the attempt
        // and not set going in between.
        flaky.on_attempt = [&] { pause_state.append(log.lines().filter(QStringLiteral("pausing workers")).join(QLatin1Char('|'))); };

        f.tree_view.delete_item(f.at(QStringLiteral("stuck.txt")));
        // Deleted after the stubborn file, to show that a run that ended in failure does not keep
        // the next one from working.
        f.tree_view.delete_item(f.at(QStringLiteral("zfine.txt")));
        QCOMPARE(flaky.attempts.size(), attempts);
        QCOMPARE(trash.attempts.size(), 1);
        // `reported` serves for both checks: the file is still there exactly when the view had to
        // give up, and only then is there a box.
        QCOMPARE(f.tree.exists(QStringLiteral("stuck.txt")), reported);
        QVERIFY(!f.tree.exists(QStringLiteral("zfine.txt")));
        QCOMPARE(prompter.boxes.size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(prompter.boxes.first().text, QStringLiteral("Failed to move to trash: ") + f.at(QStringLiteral("stuck.txt")));
            QVERIFY(log.contains(QStringLiteral("ERROR: Permanently failed to move to trash: ")));
        }
        QVERIFY(log.contains(QStringLiteral("FileInfo: isWritable=True, isReadable=True, isHidden=False")));
        // Paused during every attempt, running again afterwards.
        QCOMPARE(pause_state.first(), QStringLiteral("DEBUG: ThumbnailFileSystemModel pausing workers: True"));
        QVERIFY(log.lines().filter(QStringLiteral("pausing workers")).last().endsWith(QStringLiteral("False")));
        f.proxy.setSourceModel(&f.model);
        shared.shutdown();
    }

    // ------------------------------------------------------------ collapse

    // Rows that go out of sight as their folder is collapsed (a click on its
    // arrow, which leaves the selection alone) leave the selection, at any
    // depth: Copy and Delete take only rows still in sight, and the keys go
    // on from the folder when the current row was hidden.
    void a_collapsed_folder_takes_its_rows_out_of_the_selection_data()
    {
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<QStringList>("clicked");
        QTest::addColumn<QString>("collapsed");
        QTest::addColumn<QStringList>("kept");
        // `kept` holds the selected rows that must remain, and `current` the row the keyboard goes
        // on from. The collapsed folder becomes current only if the row clicked last went out of
        // sight.
        QTest::addColumn<QString>("current");
        const QString d = QStringLiteral("D");
        const QString e = QStringLiteral("D/E");
        const QString a = QStringLiteral("D/a.txt");
        const QString c = QStringLiteral("D/c.txt");
        const QString deep = QStringLiteral("D/E/e.txt");
        const QString top = QStringLiteral("top.txt");
        QTest::newRow("its rows") << QStringList{d} << QStringList({a, c}) << d << QStringList() << d;
        QTest::newRow("two levels down") << QStringList({d, e}) << QStringList{deep} << d << QStringList() << d;
        // "top.txt" is clicked last and stays visible, so it remains current, while the hidden
        // "a.txt" leaves the selection.
        QTest::newRow("a row in sight stays") << QStringList{d} << QStringList({a, top}) << d << QStringList{top} << top;
        QTest::newRow("the inner folder only")
            << QStringList({d, e}) << QStringList({a, deep}) << e << QStringList{a} << e;
        // The folder is selected along with a file in it. Collapsing hides the file but not the
        // folder's own row, so the folder stays selected and takes over as the current row.
        QTest::newRow("the folder itself stays") << QStringList{d} << QStringList({d, c}) << d << QStringList{d} << d;
    }

    void a_collapsed_folder_takes_its_rows_out_of_the_selection()
    {
        QFETCH(QStringList, expanded);
        QFETCH(QStringList, clicked);
        QFETCH(QString, collapsed);
        QFETCH(QStringList, kept);
        QFETCH(QString, current);
        set_confirm_delete(false);
        Fixture f({{QStringLiteral("D/a.txt"), "a"},
                   {QStringLiteral("D/c.txt"), "c"},
                   {QStringLiteral("D/E/e.txt"), "e"},
                   {QStringLiteral("top.txt"), "t"}});
        FileTreeView& view = f.tree_view;
        // Large enough for all the rows of this small tree, so each one can be clicked without
        // scrolling.
        view.resize(600, 600);
        view.show();
        for (const QString& folder : expanded) {
            // Outer folders stand before inner ones in the list. An inner folder's row may appear
            // only after the outer one has been loaded, hence the wait before each step.
            QTRY_VERIFY(f.index_of(folder).isValid());
            view.expand(f.index_of(folder));
        }
        // Waits until the row is laid out and gives its rectangle, or an empty one when the time
        // runs out; a click on that would miss and be noticed by the check on the selection's
        // size.
        const auto rect_of = [&](const QString& name) {
            QRect rect;
            const bool laid_out = QTest::qWaitFor([&] {
                rect = view.visualRect(f.index_of(name));
                return !rect.isEmpty();
            });
            return laid_out ? rect : QRect();
        };
        // The first click goes without a modifier and starts a new selection; the others hold Ctrl
        // and add to it. The last name in the list therefore ends up as the current row.
        for (const QString& name : clicked) {
            QTest::mouseClick(view.viewport(), Qt::LeftButton,
                              name == clicked.first() ? Qt::NoModifier : Qt::ControlModifier, rect_of(name).center());
        }
        // Confirms that all the clicks hit their rows. Without this, an empty selection after the
        // collapse could be due to clicks that went astray.
        QCOMPARE(view.get_selected_paths().size(), clicked.size());

        // The arrow stands in the indentation left of the folder's name.
        const QRect folder = rect_of(collapsed);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(folder.left() - view.indentation() / 2, folder.center().y()));
        QVERIFY(!view.isExpanded(f.index_of(collapsed)));

        QStringList kept_paths;
        for (const QString& name : kept)
            kept_paths.append(f.at(name));
        QStringList selected_rows;
        // The selection model is asked directly and not through get_selected_paths(), so a hidden
        // row that was still selected would be seen even if that method left it out.
        for (const QModelIndex& row : view.selectionModel()->selectedRows())
            selected_rows.append(view.path_of(row));
        QCOMPARE(selected_rows, kept_paths);
        // A mouse click can make another column of the row current, so the row's first column is
        // used for the comparison.
        QCOMPARE(view.currentIndex().siblingAtColumn(0), f.index_of(current));

        press(&view, QKeySequence::Copy);
        // Where no row is kept, the clipboard stays as init() cleared it and both lists are empty.
        QCOMPARE(clipboard_paths(), kept_paths);
        // A trash without failures, used here for its list of attempts: it shows exactly which
        // paths the Delete key passed on, also when there were none.
        FlakyTrash trash(0);
        platform::ScopedOverride<platform::Trash> in_place(trash);
        FakePrompter prompter;
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(trash.attempts, kept_paths);
        QVERIFY(prompter.boxes.isEmpty());
    }
};

DIRSCOPE_TEST_MAIN(TestFileOperations)
#include "tst_file_operations.moc"
