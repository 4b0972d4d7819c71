/*
 * Runs the tree, list and icon file views over a temporary folder, with a QFileSystemModel behind
 * a DotFileProxyModel. A test that needs listed rows builds a Views, waits until the file model
 * has filled the folder, sends events or selects rows, and reads the outcome back as paths. Menus,
 * dialogs and message boxes are recorded by FakePrompter and opened addresses by OpenedUrls, so
 * both have to exist, with their choices set, before the event is sent. The delegate tests need no
 * folder and use a QStandardItemModel instead.
 */
#include "fake_prompter.h"
#include "opened_urls.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_list_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/file_views/icon_view_delegate.h"
#include "views/models/dot_file_proxy_model.h"

#include <QClipboard>
#include <QMimeData>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>

namespace {

// The using declaration republishes initStyleOption as public, so a test can look at the filled
// option without painting anything.
class ExposedDelegate : public IconViewDelegate {
public:
    using IconViewDelegate::IconViewDelegate;
    using IconViewDelegate::initStyleOption;
};

// A folder of four entries shown in one view of each kind.
struct Views {
    // Declared first so that it outlives the model and the views, as members are destroyed in
    // reverse order. The four bytes of alpha.txt are what the properties test expects as "4
    // bytes".
    TempTree tree{{{QStringLiteral("alpha.txt"), "aaaa"},
                   {QStringLiteral("beta.txt"), "b"},
                   {QStringLiteral("gamma.txt"), "g"},
                   {QStringLiteral("sub/inner.txt"), "i"}}};
    QFileSystemModel model;
    DotFileProxyModel proxy;
    // The views come after the models they show and are therefore destroyed before them.
    FileTreeView tree_view;
    FileListView list_view;
    FileIconView icon_view;

    // The views get a fixed size and are shown, because the tests aim at real geometry:
    // visualRect() for items and the bottom right corner for empty space.
    Views()
    {
        proxy.setSourceModel(&model);
        model.setRootPath(tree.root());
        for (QAbstractItemView* view : all()) {
            view->setModel(&proxy);
            view->resize(600, 400);
            view->show();
        }
    }

    // The order is relied on by number: the data rows use 0 for the tree, 1 for the list and 2 for
    // the icons.
    QList<QAbstractItemView*> all() { return {&tree_view, &list_view, &icon_view}; }

    // Polls because QFileSystemModel lists a folder in the background. Four rows means the three
    // text files and sub; inner.txt lies one level down and is not counted. After five seconds it
    // gives false, so callers wrap it in QVERIFY.
    bool load(QAbstractItemView* view)
    {
        return QTest::qWaitFor(
            [&] {
                // Mapped again at each poll, since a plain QModelIndex must not be kept while rows
                // are still being added.
                view->setRootIndex(proxy.mapFromSource(model.index(tree.root())));
                return proxy.rowCount(view->rootIndex()) == 4;
            },
            5000);
    }

    // Gives the column 0 index in the proxy, the model the views use. Look it up shortly before
    // use: it may be stale once the model changes.
    QModelIndex row_of(const QString& name) { return proxy.mapFromSource(model.index(tree.path(name))); }
};

// sendEvent() delivers synchronously, so the menu has been shown and answered by the time this
// returns and the caller can check the outcome at once.
void send_context_menu(QAbstractItemView* view, const QPoint& pos)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
}

// A point of the viewport below every item.
QPoint empty_spot(QAbstractItemView* view)
{
    // Five pixels in from the bottom right corner. This stays clear of items only while a 600 by
    // 400 view holds a few entries; enough files would put one under it.
    return QPoint(view->viewport()->width() - 5, view->viewport()->height() - 5);
}

// Answers the properties dialog by noting the value of each of its rows.
std::function<int(QDialog&)> read_properties(QStringList* values)
{
    // Only the pointer is captured, so the list has to outlive the prompter's use of this
    // function. Returning Rejected closes the dialog without accepting it.
    return [values](QDialog& dialog) {
        auto* form = dialog.findChild<QFormLayout*>();
        // Values are appended in form order, and the tests read them by position. Without a form
        // the loop does not run and the list stays as it was.
        for (int row = 0; form && row < form->rowCount(); ++row)
            values->append(qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::FieldRole)->widget())->text());
        return int(QDialog::Rejected);
    };
}

// Looks up the FileViewActions part of the same object at run time. The result is null for a view
// that has none, and callers use it directly, so pass only the views held by Views.
FileViewActions* actions_of(QAbstractItemView* view)
{
    return dynamic_cast<FileViewActions*>(view);
}

} // namespace

// A slot ending in _data feeds its rows to the slot of the same name. Tests that need files build
// their own Views, so no selection carries over from one row to the next.
class TestFileViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void views_have_their_settings()
    {
        // No model is set, so these values have to hold straight after construction.
        FileTreeView tree;
        FileListView list;
        FileIconView icons;
        for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{&tree, &list, &icons})
            QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(tree.iconSize(), QSize(32, 32));
        QCOMPARE(list.viewMode(), QListView::ListMode);
        QVERIFY(list.uniformItemSizes());
        QCOMPARE(list.resizeMode(), QListView::Adjust);
        QCOMPARE(icons.viewMode(), QListView::IconMode);
        QCOMPARE(icons.iconSize(), QSize(64, 64));
        QCOMPARE(icons.spacing(), 10);
        QVERIFY(icons.wordWrap());
        // Item heights differ with the number of lines a name wraps to, while uniform sizes would
        // let one item's size stand for all.
        QVERIFY(!icons.uniformItemSizes());
        QCOMPARE(icons.movement(), QListView::Static);
        QCOMPARE(icons.textElideMode(), Qt::ElideNone);
        QVERIFY(qobject_cast<IconViewDelegate*>(icons.itemDelegate()));
    }

    void delegate_lets_names_break_and_never_elides_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // The zero width space is invisible but lets a line break at its place. One is expected
        // after each underscore, hyphen and dot, so "a_b-c.d" grows from seven characters to ten.
        const QString zw(QChar(0x200B));
        QTest::newRow("mixed") << QStringLiteral("a_b-c.d") << QStringLiteral("a_") + zw + QStringLiteral("b-") + zw
                + QStringLiteral("c.") + zw + QStringLiteral("d");
        QTest::newRow("plain") << QStringLiteral("plain name") << QStringLiteral("plain name");
        // Each dot gets its own break, even in front of another dot: four characters become six.
        QTest::newRow("doubled") << QStringLiteral("x..y") << QStringLiteral("x.") + zw + QStringLiteral(".") + zw
                + QStringLiteral("y");
        QTest::newRow("empty") << QString() << QString();
    }

    void delegate_lets_names_break_and_never_elides()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QStandardItemModel model;
        model.appendRow(new QStandardItem(name));
        ExposedDelegate delegate;
        QStyleOptionViewItem option;
        // This is the hook through which a styled delegate fills its option before painting, so
        // the text checked here is the text that would be drawn.
        delegate.initStyleOption(&option, model.index(0, 0));
        QCOMPARE(option.text, shown);
        QVERIFY(option.features & QStyleOptionViewItem::WrapText);
        QCOMPARE(option.textElideMode, Qt::ElideNone);
        QCOMPARE(option.displayAlignment, Qt::AlignTop | Qt::AlignHCenter);
        // The model keeps the real name.
        QCOMPARE(model.index(0, 0).data().toString(), name);
    }

    // The width is fixed at 120, so a long name can only make the item taller. If one line of text
    // were 15 pixels high, the short name would give 84 + 15 = 99 and the long one would need at
    // least 129.
    void delegate_size_follows_the_wrapped_name()
    {
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("a")));
        model.appendRow(new QStandardItem(QStringLiteral("a_very_long-file_name.with.many.parts_that_wraps.txt")));
        IconViewDelegate delegate;
        QStyleOptionViewItem option;
        const QSize small = delegate.sizeHint(option, model.index(0, 0));
        const QSize tall = delegate.sizeHint(option, model.index(1, 0));
        QCOMPARE(small.width(), 120);
        QCOMPARE(tall.width(), 120);
        QCOMPARE(small.height(), 84 + option.fontMetrics.boundingRect(QRect(0, 0, 120, 0), Qt::TextWordWrap | Qt::AlignHCenter,
                                                                       QStringLiteral("a")).height());
        // Two line heights more than a one-line name means the long name wraps to three lines or
        // more.
        QVERIFY(tall.height() >= small.height() + 2 * option.fontMetrics.height());
    }

    void selected_rows_give_one_path_each_in_selection_order()
    {
        Views views;
        QVERIFY(views.load(&views.tree_view));
        QItemSelectionModel* selection = views.tree_view.selectionModel();
        // The names are picked in neither alphabetical nor reverse order, so a result sorted by
        // name or by row would fail the comparison below.
        for (const char* name : {"gamma.txt", "alpha.txt", "sub"})
            selection->select(views.row_of(QString::fromLatin1(name)),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Selecting by rows puts an index for each column into the selection: three rows with at
        // least two columns give six or more. The paths must still come out once per row.
        QVERIFY(views.tree_view.selectionModel()->selectedIndexes().size() >= 6);
        QCOMPARE(views.tree_view.get_selected_paths(),
                 QStringList({views.tree.path(QStringLiteral("gamma.txt")), views.tree.path(QStringLiteral("alpha.txt")),
                              views.tree.path(QStringLiteral("sub"))}));
        QCOMPARE(views.tree_view.get_current_path(), views.tree.root());

        // A view without a model has no selection model either, so both calls have to cope with
        // that: the current path falls back to the home folder and the selection is empty.
        FileTreeView without_model;
        QCOMPARE(without_model.get_current_path(), QDir::homePath());
        QVERIFY(without_model.get_selected_paths().isEmpty());
    }

    // Copy, Cut, Delete and the rest take only rows in the folder shown,
    // whatever the selection model still holds outside it (the folder
    // itself, as its first click left it when it was entered).
    void only_rows_in_the_shown_folder_are_taken_data()
    {
        QTest::addColumn<int>("view");
        QTest::newRow("details") << 0;
        QTest::newRow("list") << 1;
        QTest::newRow("icons") << 2;
    }

    void only_rows_in_the_shown_folder_are_taken()
    {
        QFETCH(int, view);
        Views views;
        QAbstractItemView* shown = views.all().at(view);
        QVERIFY(views.load(shown));
        QItemSelectionModel* selection = shown->selectionModel();
        // The root index is itself a row of its parent, so the selection model accepts it although
        // the view does not list it. Taking the selection as it stands would give two paths
        // instead of one.
        for (const QModelIndex& row : {shown->rootIndex(), views.row_of(QStringLiteral("beta.txt"))})
            selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(actions_of(shown)->get_selected_paths(), QStringList{views.tree.path(QStringLiteral("beta.txt"))});
    }

    void press_on_empty_space_clears_selection_and_current_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifier>("modifier");
        // Three views with four kinds of press give twelve rows. Qt's extended selection by itself
        // keeps the selection on an empty press with Ctrl or the right button, so those rows
        // depend on the views' own handling.
        for (int view = 0; view < 3; ++view) {
            QTest::addRow("view %d left", view) << view << Qt::LeftButton << Qt::NoModifier;
            QTest::addRow("view %d ctrl+left", view) << view << Qt::LeftButton << Qt::ControlModifier;
            QTest::addRow("view %d right", view) << view << Qt::RightButton << Qt::NoModifier;
            QTest::addRow("view %d middle", view) << view << Qt::MiddleButton << Qt::NoModifier;
        }
    }

    void press_on_empty_space_clears_selection_and_current()
    {
        QFETCH(int, view);
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifier, modifier);
        Views views;
        QAbstractItemView* shown = views.all().at(view);
        QVERIFY(views.load(shown));
        const QModelIndex alpha = views.row_of(QStringLiteral("alpha.txt"));
        shown->setCurrentIndex(alpha);
        shown->selectionModel()->select(alpha, QItemSelectionModel::Select);
        // Makes sure there is something to clear, or the checks after the press would pass without
        // it having done anything.
        QVERIFY(shown->selectionModel()->hasSelection());
        QTest::mousePress(shown->viewport(), button, modifier, empty_spot(shown));
        QVERIFY(!shown->selectionModel()->hasSelection());
        QVERIFY(!shown->currentIndex().isValid());
    }

    void empty_area_menu_acts_on_the_shown_folder_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("open with") << QStringLiteral("Open With..");
        QTest::newRow("console") << QStringLiteral("Open in Console");
        QTest::newRow("select all") << QStringLiteral("Select All");
        QTest::newRow("properties") << QStringLiteral("Properties");
        QTest::newRow("dismissed") << QString();
    }

    void empty_area_menu_acts_on_the_shown_folder()
    {
        QFETCH(QString, choice);
        Views views;
        FakePrompter prompter;
        OpenedUrls urls;
        QStringList property_values;
        prompter.on_dialog = read_properties(&property_values);
        QAbstractItemView* view = &views.list_view;
        QVERIFY(views.load(view));
        // The spy and the menu choice have to be in place before the menu is sent, because the
        // action runs while that event is delivered.
        QSignalSpy console(&views.list_view, &FileListView::open_terminal_requested);
        prompter.menu_choices = {choice};

        send_context_menu(view, empty_spot(view));

        QCOMPARE(prompter.menus.size(), 1);
        // Separators are recorded as "-", so this fixes the grouping as well as the order of the
        // entries.
        QCOMPARE(prompter.menus.first(),
                 QStringList({QStringLiteral("New Folder"), QStringLiteral("New File"), QStringLiteral("Open With.."),
                              QStringLiteral("Open in Console"), QStringLiteral("-"), QStringLiteral("Paste"),
                              QStringLiteral("-"), QStringLiteral("Select All"), QStringLiteral("-"),
                              QStringLiteral("Properties")}));
        const QString folder = views.tree.root();
        // The expected list is empty for the other choices, so each of them is also checked not to
        // open the folder. The console, selection and dialog checks below work the same way.
        QCOMPARE(urls.urls, choice == QLatin1String("Open With..") ? QList<QUrl>{QUrl::fromLocalFile(folder)}
                                                                     : QList<QUrl>{});
        QCOMPARE(console.size(), choice == QLatin1String("Open in Console") ? 1 : 0);
        if (!console.isEmpty())
            QCOMPARE(console.first().first().toString(), folder);
        QCOMPARE(actions_of(view)->get_selected_paths().size(), choice == QLatin1String("Select All") ? 4 : 0);
        if (choice == QLatin1String("Properties")) {
            QCOMPARE(prompter.dialog_titles, QStringList{QStringLiteral("Properties")});
            // The form starts with name and kind, and position 3 holds the parent folder. Position
            // 2 is not compared here.
            QCOMPARE(property_values.mid(0, 2), QStringList({QFileInfo(folder).fileName(), QStringLiteral("Folder")}));
            QCOMPARE(property_values.at(3), QFileInfo(folder).absolutePath());
        } else {
            QVERIFY(prompter.dialog_titles.isEmpty());
        }
    }

    void item_menu_opens_and_describes_the_item()
    {
        Views views;
        FakePrompter prompter;
        OpenedUrls urls;
        QStringList property_values;
        prompter.on_dialog = read_properties(&property_values);
        QAbstractItemView* view = &views.tree_view;
        QVERIFY(views.load(view));
        const QPoint on_alpha = view->visualRect(views.row_of(QStringLiteral("alpha.txt"))).center();

        // The choices are used up one per menu: the first menu takes Open, the second Properties.
        // That is why the same event is sent twice.
        prompter.menu_choices = {QStringLiteral("Open"), QStringLiteral("Properties")};
        send_context_menu(view, on_alpha);
        send_context_menu(view, on_alpha);

        QCOMPARE(prompter.menus.first(),
                 QStringList({QStringLiteral("Open"), QStringLiteral("Cut"), QStringLiteral("Copy"),
                              QStringLiteral("Move to..."), QStringLiteral("Copy to..."), QStringLiteral("-"),
                              QStringLiteral("Rename"), QStringLiteral("Compress..."), QStringLiteral("Move to Trash"),
                              QStringLiteral("-"), QStringLiteral("Properties")}));
        QCOMPARE(urls.urls, QList<QUrl>{QUrl::fromLocalFile(views.tree.path(QStringLiteral("alpha.txt")))});
        // Positions 0 to 3 are name, kind, size and folder, and position 5 is the time of the last
        // change. Position 4 counts towards the six but its text is not compared.
        QCOMPARE(property_values.size(), 6);
        QCOMPARE(property_values.mid(0, 4), QStringList({QStringLiteral("alpha.txt"), QStringLiteral("File"),
                                                         QStringLiteral("4 bytes"), views.tree.root()}));
        QCOMPARE(property_values.at(5), QFileInfo(views.tree.path(QStringLiteral("alpha.txt"))).lastModified().toString());
    }

    // An item gone meanwhile (removed while its menu was open, or the folder
    // shown after Back to one removed, before the file model has noticed) is
    // not described as an empty file.
    void properties_of_an_item_gone_meanwhile_say_so()
    {
        Views views;
        FakePrompter prompter;
        const QString gone = views.tree.path(QStringLiteral("beta.txt"));
        QVERIFY(QFile::remove(gone));
        // Called with the path directly, so no menu or loaded row is needed. One error box has to
        // appear in place of the properties dialog.
        views.tree_view.show_properties(gone);
        QVERIFY(prompter.dialog_titles.isEmpty());
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Error"));
        QCOMPARE(prompter.boxes.first().text,
                 QStringLiteral("Failed to show properties: No such file or directory: '") + gone + QLatin1Char('\''));
    }

    void extract_is_offered_for_zip_names_only_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("offered");
        QTest::newRow("upper case") << QStringLiteral("Archive.ZIP") << true;
        QTest::newRow("lower case") << QStringLiteral("archive.zip") << true;
        // Only the end of the name counts. The content written by the test is no archive in any
        // row, so the offer rests on the name alone.
        QTest::newRow("zip inside the name") << QStringLiteral("archive.zip.txt") << false;
    }

    void extract_is_offered_for_zip_names_only()
    {
        QFETCH(QString, name);
        QFETCH(bool, offered);
        Views views;
        views.tree.write_file(name, "not really a zip");
        FakePrompter prompter;
        QAbstractItemView* view = &views.list_view;
        // load() waits for exactly four rows and would time out here, as the added file makes
        // five.
        QVERIFY(QTest::qWaitFor(
            [&] {
                view->setRootIndex(views.proxy.mapFromSource(views.model.index(views.tree.root())));
                return views.proxy.rowCount(view->rootIndex()) == 5;
            },
            5000));
        send_context_menu(view, view->visualRect(views.row_of(name)).center());
        QCOMPARE(prompter.menus.first().contains(QStringLiteral("Extract")), offered);
        // Counting from 0, Compress... is at 7 in the item menu, so Extract at 8 sits between it
        // and Move to Trash.
        if (offered)
            QCOMPARE(prompter.menus.first().indexOf(QStringLiteral("Extract")), 8);
    }

    void empty_area_paste_needs_urls_on_the_clipboard_data()
    {
        QTest::addColumn<bool>("urls");
        QTest::newRow("text only") << false;
        QTest::newRow("urls") << true;
    }

    void empty_area_paste_needs_urls_on_the_clipboard()
    {
        QFETCH(bool, urls);
        auto* data = new QMimeData();
        if (urls)
            data->setUrls({QUrl::fromLocalFile(QStringLiteral("/nowhere/at/all"))});
        else
            data->setText(QStringLiteral("just text"));
        // The clipboard takes ownership of data, so it must not be deleted here. Each row replaces
        // what the previous one left on the clipboard.
        QGuiApplication::clipboard()->setMimeData(data);
        Views views;
        FakePrompter prompter;
        QAbstractItemView* view = &views.tree_view;
        QVERIFY(views.load(view));
        send_context_menu(view, empty_spot(view));
        QCOMPARE(prompter.menus.size(), 1);
        QCOMPARE(prompter.last_menu_enabled.value(QStringLiteral("Paste")), urls);
    }

    void select_all_key_selects_every_item()
    {
        Views views;
        QAbstractItemView* view = &views.icon_view;
        // The key can only select rows that are already listed, so the folder has to be filled
        // before it is sent.
        QVERIFY(views.load(view));
        QTest::keySequence(view, QKeySequence::SelectAll);
        QCOMPARE(actions_of(view)->get_selected_paths().size(), 4);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file; without it the meta object would be missing at link time.
DIRSCOPE_TEST_MAIN(TestFileViews)
#include "tst_file_views.moc"
