/*
 * Drives FolderSelectionDialog by its own widgets and members, against a temporary tree and the
 * stored quick access settings. Tests navigate by address bar, buttons, double click or sidebar,
 * then compare the address bar, the history, the tree's folder and selected_path(), which have to
 * agree. The sidebar list depends on settings, so these are reset before each test and written
 * before the dialog is built. Where the listed rows matter, the test first waits for the file
 * model to fill.
 */
#include "lossy_twins.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/dialogs/folder_selection_dialog.h"
#include "views/file_views/file_tree_view.h"
#include "views/main_window/file_manager_settings.h"
#include "views/models/dot_file_proxy_model.h"
#include "working_folder.h"

#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

namespace {

// An invalid QVariant removes the key, which differs from storing an empty value: it brings back
// the state of a first start.
void store_items(const QVariant& value)
{
    // The settings object is destroyed on return, which writes pending changes out before a dialog
    // is built and reads them.
    std::unique_ptr<QSettings> settings(fm_settings::open());
    if (value.isValid())
        settings->setValue(fm_settings::QUICK_ACCESS_ITEMS, value);
    else
        settings->remove(fm_settings::QUICK_ACCESS_ITEMS);
}

// Joins each label with the path kept in its user role, so one string comparison covers both, as
// in "D=" followed by the path of Docs.
QStringList rows(const FolderSelectionDialog& dialog)
{
    QStringList result;
    for (int row = 0; row < dialog.note_list->count(); ++row)
        result.append(dialog.note_list->item(row)->text() + QLatin1Char('=')
                      + dialog.note_list->item(row)->data(Qt::UserRole).toString());
    return result;
}

// Reads only the direct children of the folder shown and sorts them, so the result does not depend
// on the order in which the model lists them. It can be called while the model is still loading
// and then gives a shorter list.
QStringList shown_names(FolderSelectionDialog& dialog)
{
    const QModelIndex root = dialog.tree->rootIndex();
    QStringList names;
    for (int row = 0; row < dialog.proxy_model->rowCount(root); ++row)
        names.append(dialog.proxy_model->index(row, 0, root).data().toString());
    names.sort();
    return names;
}

} // namespace

class TestFolderSelectionDialog : public QObject {
    Q_OBJECT

    TempTree m_tree{{{QStringLiteral("Docs/Letters/"), {}},
                     {QStringLiteral("Docs/Work/"), {}},
                     {QStringLiteral("Docs/.secret/"), {}},
                     {QStringLiteral("Docs/file.txt"), "f"},
                     {QStringLiteral("Other/"), {}}}};

    QString at(const char* relative) const { return m_tree.path(QString::fromLatin1(relative)); }

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so items stored by
    // one sidebar row do not reach the next.
    void init() { store_items(QVariant()); }

    void opens_on_the_start_folder_or_home_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("shown");
        // The doubled slash and the step through Work have to be cleaned away, so that history and
        // address bar hold one plain spelling of the folder.
        QTest::newRow("folder") << at("Docs") + QStringLiteral("//Work/..") << at("Docs");
        QTest::newRow("missing") << at("missing") << QDir::homePath();
        QTest::newRow("none") << QString() << QDir::homePath();
    }

    void opens_on_the_start_folder_or_home()
    {
        QFETCH(QString, start);
        QFETCH(QString, shown);
        FolderSelectionDialog dialog(nullptr, start);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Destination Folder"));
        QCOMPARE(dialog.address_bar->text(), shown);
        // The start folder is the first history entry, not a step taken from home, so there is
        // nothing to go back or forward to.
        QCOMPARE(dialog.history, QStringList{shown});
        QVERIFY(!dialog.btn_back->isEnabled());
        QVERIFY(!dialog.btn_forward->isEnabled());
        QVERIFY(dialog.btn_up->isEnabled());
        QCOMPARE(dialog.tree->get_current_path(), shown);
    }

    // Its model is Qt's too: a folder whose path is not UTF-8 counts as
    // missing, never shown as one of its lossy twins.
    void a_folder_the_views_cannot_hold_counts_as_missing()
    {
        TempTree names({{QStringLiteral("names/"), {}}});
        lossy_twins::plant_folders(names.path(QStringLiteral("names")), "sub");
        const QString real = lossy_twins::path_of(names.path(QStringLiteral("names")), lossy_twins::real("sub"));
        // The real folder exists on disk, yet the dialog has to open on the home folder, just as
        // for a missing start folder.
        FolderSelectionDialog dialog(nullptr, real);
        QCOMPARE(dialog.history, QStringList{QDir::homePath()});
        dialog.navigate_to(names.path(QStringLiteral("names")));
        // Refused in the same way once the dialog is open: history, address bar and tree all stay
        // on the folder before it.
        dialog.navigate_to(real);
        QCOMPARE(dialog.history, QStringList({QDir::homePath(), names.path(QStringLiteral("names"))}));
        QCOMPARE(dialog.address_bar->text(), names.path(QStringLiteral("names")));
        QCOMPARE(dialog.tree->get_current_path(), names.path(QStringLiteral("names")));
    }

    void tree_lists_visible_folders_only()
    {
        FolderSelectionDialog dialog(nullptr, at("Docs"));
        // Docs holds four entries, but the hidden folder and the file are filtered out, which
        // leaves two.
        QVERIFY(QTest::qWaitFor([&] { return shown_names(dialog).size() == 2; }, 5000));
        QCOMPARE(shown_names(dialog), QStringList({QStringLiteral("Letters"), QStringLiteral("Work")}));
        // Only the name column is left of the four that QFileSystemModel offers.
        for (int column : {1, 2, 3})
            QVERIFY(dialog.tree->isColumnHidden(column));
        // Offscreen there is no icon theme; the folders still have an icon.
        const QModelIndex work = dialog.proxy_model->mapFromSource(dialog.model->index(at("Docs/Work")));
        // Retried for a while, since the icon may arrive later than the row itself.
        QTRY_VERIFY(!work.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).isNull());
    }

    void history_moves_back_and_forward()
    {
        FolderSelectionDialog dialog(nullptr, at("Docs"));
        const QModelIndex work = dialog.proxy_model->mapFromSource(dialog.model->index(at("Docs/Work")));
        // Emitting the signal stands in for a real double click, so the dialog need not be shown
        // or laid out.
        Q_EMIT dialog.tree->doubleClicked(work);
        QCOMPARE(dialog.address_bar->text(), at("Docs/Work"));
        QVERIFY(dialog.btn_back->isEnabled());
        dialog.btn_back->click();
        QCOMPARE(dialog.address_bar->text(), at("Docs"));
        QVERIFY(dialog.btn_forward->isEnabled());

        // The same folder again adds nothing; another one drops the forward part.
        dialog.navigate_to(at("Docs") + QLatin1Char('/'));
        // After Back the history is Docs, Docs/Work with the position on Docs. The trailing slash
        // names the same folder, so both entries stay and Forward still works.
        QCOMPARE(dialog.history.size(), 2);
        dialog.address_bar->setText(at("Other"));
        QTest::keyClick(dialog.address_bar, Qt::Key_Return);
        // Entering Other from the first position replaces Docs/Work, so the history still has two
        // entries but nothing lies ahead.
        QCOMPARE(dialog.history, QStringList({at("Docs"), at("Other")}));
        QVERIFY(!dialog.btn_forward->isEnabled());

        dialog.btn_up->click();
        QCOMPARE(dialog.address_bar->text(), m_tree.root());
        dialog.navigate_to(QStringLiteral("/"));
        const int entries = int(dialog.history.size());
        // The root has no parent, so Up must not add an entry. The count before the click is 4:
        // Docs, Other, the tree's root and "/".
        dialog.btn_up->click();
        QCOMPARE(dialog.history.size(), entries);
        dialog.btn_home->click();
        QCOMPARE(dialog.address_bar->text(), QDir::homePath());
    }

    // A selected folder wins over the address bar. Selecting does not rewrite the bar, so the
    // typed path becomes the answer again once the selection is cleared.
    void selected_path_prefers_the_selected_folder()
    {
        FolderSelectionDialog dialog(nullptr, at("Docs"));
        // The dialog is sized and shown because the press further down needs a viewport with room
        // below its two rows.
        dialog.resize(800, 500);
        dialog.show();
        QVERIFY(QTest::qWaitFor([&] { return shown_names(dialog).size() == 2; }, 5000));

        // A typed folder that does not exist is not entered, but is the answer.
        dialog.address_bar->setText(at("Docs/New"));
        QTest::keyClick(dialog.address_bar, Qt::Key_Return);
        QCOMPARE(dialog.history.size(), 1);
        QCOMPARE(dialog.selected_path(), at("Docs/New"));

        const QModelIndex work = dialog.proxy_model->mapFromSource(dialog.model->index(at("Docs/Work")));
        dialog.tree->selectionModel()->select(work, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(dialog.selected_path(), at("Docs/Work"));

        // A press on the empty area clears the selection.
        const QPoint empty(dialog.tree->viewport()->width() - 5, dialog.tree->viewport()->height() - 5);
        QTest::mousePress(dialog.tree->viewport(), Qt::LeftButton, {}, empty);
        QCOMPARE(dialog.selected_path(), at("Docs/New"));

        dialog.btn_select->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The answer is never a folder selected in a folder the tree has left:
    // Copy to and Move to would take it in place of the one shown.
    void a_folder_left_keeps_nothing_selected()
    {
        FolderSelectionDialog dialog(nullptr, at("Docs"));
        const QModelIndex work = dialog.proxy_model->mapFromSource(dialog.model->index(at("Docs/Work")));
        dialog.tree->selectionModel()->select(work, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(dialog.selected_path(), at("Docs/Work"));
        dialog.address_bar->setText(at("Other"));
        QTest::keyClick(dialog.address_bar, Qt::Key_Return);
        QCOMPARE(dialog.selected_path(), at("Other"));
        // Going back to Docs must not revive the old selection: the answer is Docs itself, not
        // Docs/Work.
        dialog.btn_back->click();
        QCOMPARE(dialog.selected_path(), at("Docs"));
    }

    // Relative text in the chooser's address bar is read in the folder it
    // shows, never below the program's working folder, which holds a decoy
    // of every name here: entered, taken as the answer, and gone up from.
    void relative_text_is_read_in_the_folder_shown_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named");
        QTest::newRow("a name") << at("Docs") << QStringLiteral("Work") << at("Docs/Work");
        QTest::newRow("up") << at("Docs/Work") << QStringLiteral("..") << at("Docs");
        QTest::newRow("two names") << m_tree.root() << QStringLiteral("Docs/Work") << at("Docs/Work");
    }

    void relative_text_is_read_in_the_folder_shown()
    {
        QFETCH(QString, from);
        QFETCH(QString, typed);
        QFETCH(QString, named);
        // The decoys carry the same relative names as the typed text, so resolving against the
        // working folder would find a real but wrong folder instead of failing.
        TempTree working({{QStringLiteral("Work/"), {}}, {QStringLiteral("Docs/Work/"), {}}});
        const WorkingFolder in_working(working.root());
        // If the working folder had not been entered, the decoys would not be in the way and the
        // test would prove nothing.
        QVERIFY(in_working.entered());
        FolderSelectionDialog dialog(nullptr, from);
        dialog.address_bar->setText(typed);
        const QString answer = dialog.selected_path();
        // Up starts from the text in the bar even though Enter was not pressed. With "Work" typed
        // in Docs it goes from Docs/Work to its parent, Docs.
        dialog.btn_up->click();
        const QString above = dialog.history.last();
        // Up moved the dialog and rewrote the bar, so both are set again before Enter is tried
        // from the same starting point.
        dialog.navigate_to(from);
        dialog.address_bar->setText(typed);
        QTest::keyClick(dialog.address_bar, Qt::Key_Return);
        QCOMPARE(answer, named);
        QCOMPARE(above, QFileInfo(named).path());
        QCOMPARE(dialog.address_bar->text(), named);
        QCOMPARE(dialog.history.last(), named);
        QCOMPARE(dialog.tree->get_current_path(), named);
    }

    void sidebar_lists_quick_access_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expected");
        const QStringList defaults{
            QStringLiteral("Home=") + QDir::homePath(),
            QStringLiteral("Desktop=") + QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
            QStringLiteral("Documents=") + QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("Downloads=") + QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
            QStringLiteral("Pictures=") + QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)};
        QTest::newRow("nothing stored") << QVariant() << defaults;
        // Text that cannot be parsed gives the same list as nothing stored, not an empty sidebar.
        QTest::newRow("not json") << QVariant(QStringLiteral("[oops")) << defaults;
        // Of the two stored entries only D is expected, and the defaults are not mixed in.
        QTest::newRow("stored")
            << QVariant(QStringLiteral(R"([{"name": "D", "path": "%1"}, {"name": "", "path": "/"}])").arg(at("Docs")))
            << QStringList{QStringLiteral("D=") + at("Docs")};
    }

    void sidebar_lists_quick_access()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        store_items(stored);
        // Starts on Other, which is the first sidebar entry in no row, so the address bar can only
        // match after the click has navigated.
        FolderSelectionDialog dialog(nullptr, at("Other"));
        QCOMPARE(rows(dialog), expected);
        QListWidgetItem* first = dialog.note_list->item(0);
        Q_EMIT dialog.note_list->itemClicked(first);
        QCOMPARE(dialog.address_bar->text(), first->data(Qt::UserRole).toString());
    }

    void sidebar_collapses_and_always_starts_open()
    {
        {
            // The first dialog lives in its own block, so it is destroyed before the second is
            // built and a collapsed state kept on closing would show up there.
            FolderSelectionDialog dialog;
            dialog.btn_toggle_sidebar->click();
            QVERIFY(dialog.sidebar_minimized);
            // isHidden() reports the explicit hide even though the dialog was never shown, where
            // isVisible() would be false either way.
            QVERIFY(dialog.sidebar_container->isHidden());
            QCOMPARE(dialog.sidebar_container->maximumWidth(), 0);
            QCOMPARE(dialog.btn_toggle_sidebar->text(), QStringLiteral(">"));
        }
        FolderSelectionDialog dialog;
        QVERIFY(!dialog.sidebar_minimized);
        QCOMPARE(dialog.sidebar_container->maximumWidth(), 180);
        QCOMPARE(dialog.btn_toggle_sidebar->text(), QStringLiteral("<"));
    }
};

DIRSCOPE_TEST_MAIN(TestFolderSelectionDialog)
#include "tst_folder_selection_dialog.moc"
