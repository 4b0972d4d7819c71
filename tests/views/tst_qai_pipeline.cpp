#include "fake_prompter.h"
#include "fake_terminal_pane.h"
#include "fs_fixture.h"
#include "lossy_twins.h"
#include "log_capture.h"
#include "opened_urls.h"
#include "platform/trash.h"
#include "services/assistant/qai_assistant_manager.h"
#include "services/assistant/qai_dialog.h"
#include "services/assistant/quillbarrow_client.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/file_views/file_view_actions.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/tabs/browser_tab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTextEdit>

namespace {

// Parses any JSON value, even a bare number or null. The text is wrapped in brackets because a
// document may be required to be an array or object at the top, and the first element is then
// taken out: "7" becomes "[7]" and gives 7. A typing mistake in a test aborts the run at once.
QJsonValue json(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]");
    if (!document.isArray())
        qFatal("bad JSON in a test: %s", text.constData());
    return document.array().first();
}

// A trash that records what it is given and takes it, or refuses.
class RecordingTrash final : public platform::Trash {
public:
    bool move_to_trash(const QString& path) override
    {
        // Noted before the decision, so a refused item is listed too. An accepted one is passed on
        // to the native trash and really leaves the tree, which the tests check on disk.
        given.append(path);
        return takes && platform::Trash::native().move_to_trash(path);
    }
    QStringList given;
    bool takes = true;
};

} // namespace

// Runs each pipeline on a window of its own. The tree is made anew for every test because the
// commands change it.
class TestQaiPipeline : public QObject {
    Q_OBJECT

    FakePaneFactory m_factory;
    // Declared after the factory it refers to, so that it is destroyed first and the factory is
    // never in place after its end.
    std::unique_ptr<platform::ScopedOverride<TerminalPaneFactory>> m_in_place;
    std::unique_ptr<TempTree> m_tree;

    QString at(const QString& relative) const { return m_tree->path(relative); }
    QString start() const { return at(QStringLiteral("start")); }

    // Looks the tab up on each call and gives null when the current page is no BrowserTab.
    BrowserTab* tab(const DirscopeApp& window) const { return qobject_cast<BrowserTab*>(window.tabs->currentWidget()); }

    // Runs a pipeline; the error text it ended with, or nothing.
    static QString run(DirscopeApp& window, const QByteArray& pipeline)
    {
        // An empty result only means that the pipeline was read to its end. A single command may
        // still have failed with nothing but a log line, so the tests look at the log or the tree
        // as well.
        try {
            window.execute_qai_pipeline(json(pipeline));
        } catch (const std::exception& error) {
            return QString::fromStdString(error.what());
        }
        return {};
    }

private Q_SLOTS:
    // Has to happen before the first window is built, since its pane comes from the factory.
    void initTestCase() { m_in_place = std::make_unique<platform::ScopedOverride<TerminalPaneFactory>>(m_factory); }

    void init()
    {
        // A name ending in a slash makes a folder, any other a file with the given content. The
        // text "keep" in a.txt later shows whether a command overwrote the file.
        m_tree = std::make_unique<TempTree>(QList<TempTree::Entry>{{QStringLiteral("start/a.txt"), "keep"},
                                                                   {QStringLiteral("start/sub/"), {}},
                                                                   {QStringLiteral("start/.hidden"), {}},
                                                                   {QStringLiteral("other/"), {}}});
        std::unique_ptr<QSettings> settings(fm_settings::open());
        settings->clear();
        // Makes "start" the folder of the only tab. The path is put into the JSON text unescaped,
        // so it must hold no quote or backslash.
        settings->setValue(fm_settings::OPEN_TABS, QStringLiteral("[\"%1\"]").arg(start()));
    }

    void context_lists_every_entry()
    {
        DirscopeApp window;
        QCOMPARE(window.address_bar->text(), start());
        // Sorted, because the order in which the folder is read is not what the test is about.
        const auto names = [&window](bool include_text) {
            const QJsonObject context = window.get_qai_context(include_text);
            QStringList result;
            for (const QJsonValue& name : context.value(QStringLiteral("files_in_view")).toArray())
                result.append(name.toString());
            result.sort();
            return result;
        };
        // The model reads the folder in the background.
        QTRY_COMPARE(names(true), (QStringList{QStringLiteral(".hidden"), QStringLiteral("a.txt"), QStringLiteral("sub")}));
        // The flag given to get_qai_context makes no difference to the names.
        QCOMPARE(names(false), names(true));
        const QJsonObject context = window.get_qai_context();
        // keys() returns the names in sorted order, so this also proves that nothing else is in
        // the context.
        QCOMPARE(context.keys(), (QStringList{QStringLiteral("current_path"), QStringLiteral("files_in_view")}));
        QCOMPARE(context.value(QStringLiteral("current_path")).toString(), start());

        // Setting the text alone, without confirming it, already changes the context. For a device
        // address the list is an empty array, not a missing or null value.
        window.address_bar->setText(QStringLiteral("wpd://Phone"));
        QCOMPARE(window.get_qai_context().value(QStringLiteral("files_in_view")), QJsonValue(QJsonArray()));
    }

    // The first command moves the tab to "other", yet the relative "new/deeper" is still made
    // under "start": names belong to the folder shown when the pipeline began.
    void names_resolve_against_starting_folder()
    {
        DirscopeApp window;
        LogCapture log;
        // The three commands also cover both ways to write one, with "action" at the top level and
        // with "intent" inside a "payload". The missing parent "new" is made along with "deeper".
        const QByteArray pipeline = "[{\"action\": \"navigate\", \"path\": \"" + at(QStringLiteral("other")).toUtf8()
            + "\"}, {\"payload\": {\"intent\": \"create_folder\", \"parameters\": {\"name\": \"new/deeper\"}}},"
              " {\"action\": \"create_file\", \"parameters\": {\"name\": \"" + at(QStringLiteral("other/abs.txt")).toUtf8()
            + "\"}}]";
        QCOMPARE(run(window, pipeline), QString());
        QCOMPARE(tab(window)->get_current_path(), at(QStringLiteral("other")));
        QVERIFY(QFileInfo(at(QStringLiteral("start/new/deeper"))).isDir());
        QVERIFY(!m_tree->exists(QStringLiteral("other/new")));
        // An absolute name stands for itself.
        QVERIFY(m_tree->exists(QStringLiteral("other/abs.txt")));
        QVERIFY(log.contains(QStringLiteral("INFO: Executing pipeline with 3 commands")));
    }

    void navigate_finds_its_path_data()
    {
        // The @ stands for the target path, which is only known once the tree exists; the test
        // puts it in.
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("top level") << QByteArray("{\"action\": \"navigate\", \"path\": \"@\"}");
        QTest::newRow("in parameters") << QByteArray("{\"action\": \"navigate\", \"parameters\": {\"path\": \"@\"}}");
        // An empty path at the top level counts as none, and the one in the parameters is used.
        QTest::newRow("empty top level")
            << QByteArray("{\"action\": \"navigate\", \"path\": \"\", \"parameters\": {\"path\": \"@\"}}");
        QTest::newRow("payload") << QByteArray("{\"payload\": {\"intent\": \"navigate\", \"parameters\": {\"path\": \"@\"}}}");
    }

    void navigate_finds_its_path()
    {
        QFETCH(QByteArray, command);
        DirscopeApp window;
        command.replace("@", at(QStringLiteral("other")).toUtf8());
        QCOMPARE(run(window, "[" + command + "]"), QString());
        QCOMPARE(tab(window)->get_current_path(), at(QStringLiteral("other")));
    }

    void file_actions_data()
    {
        // `listing` is the whole tree after the run. `logged` holds the beginnings of the expected
        // warnings and errors in their order; an empty list demands that there are none about the
        // assistant.
        QTest::addColumn<QByteArray>("pipeline");
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QStringList>("logged");
        const QStringList untouched{QStringLiteral("other/"), QStringLiteral("start/"), QStringLiteral("start/.hidden"),
                                    QStringLiteral("start/a.txt"), QStringLiteral("start/sub/")};
        // Asking for something that is already there is no error. The file must not be emptied
        // either, which the test sees from its content.
        QTest::newRow("existing file and folder")
            << QByteArray("[{\"action\": \"create_file\", \"parameters\": {\"name\": \"a.txt\"}},"
                          " {\"action\": \"create_folder\", \"parameters\": {\"name\": \"sub\"}}]")
            << untouched << QStringList();
        QTest::newRow("new file")
            << QByteArray("[{\"action\": \"create_file\", \"parameters\": {\"name\": \"b.txt\"}}]")
            << untouched + QStringList{QStringLiteral("start/b.txt")} << QStringList();
        // A missing name, an empty one and a rename without a new name are each passed over
        // without a log line.
        QTest::newRow("missing names do nothing")
            << QByteArray("[{\"action\": \"create_file\"}, {\"action\": \"create_folder\", \"parameters\": {\"name\": \"\"}},"
                          " {\"action\": \"rename_item\", \"parameters\": {\"old_name\": \"a.txt\"}},"
                          " {\"action\": \"delete_item\"}, {\"action\": \"open_item\"}, {\"action\": \"copy_item\"}]")
            << untouched << QStringList();
        // The target "sub" exists, so the rename must fail and leave both items alone. The folder
        // "after" proves that the pipeline went on.
        QTest::newRow("rename onto existing fails, next runs")
            << QByteArray("[{\"action\": \"rename_item\", \"parameters\": {\"old_name\": \"a.txt\", \"new_name\": \"sub\"}},"
                          " {\"action\": \"create_folder\", \"parameters\": {\"name\": \"after\"}}]")
            << untouched + QStringList{QStringLiteral("start/after/")}
            << QStringList{QStringLiteral("ERROR: QAI rename_item failed: ")};
        // The new name may contain a folder and is taken from "start" like any other, so this
        // rename also moves the file.
        QTest::newRow("rename")
            << QByteArray("[{\"action\": \"rename_item\", \"parameters\": {\"old_name\": \"a.txt\", \"new_name\": \"sub/c.txt\"}}]")
            << QStringList{QStringLiteral("other/"), QStringLiteral("start/"), QStringLiteral("start/.hidden"),
                           QStringLiteral("start/sub/"), QStringLiteral("start/sub/c.txt")}
            << QStringList();
        // The parent in this name is a file, so no folder can be made below it.
        QTest::newRow("folder where a file is")
            << QByteArray("[{\"action\": \"create_folder\", \"parameters\": {\"name\": \"a.txt/inner\"}}]") << untouched
            << QStringList{QStringLiteral("ERROR: QAI create_folder failed: ")};
        // An entry without any action is treated as an unknown one with an empty name. Both are
        // only warnings and do not stop the commands after them.
        QTest::newRow("unknown action, next runs")
            << QByteArray("[{\"action\": \"fly\"}, {\"parameters\": {}},"
                          " {\"action\": \"create_folder\", \"parameters\": {\"name\": \"after\"}}]")
            << untouched + QStringList{QStringLiteral("start/after/")}
            << QStringList{QStringLiteral("WARNING: Unknown QAI action: fly"),
                           QStringLiteral("WARNING: Unknown QAI action: ")};
    }

    void file_actions()
    {
        QFETCH(QByteArray, pipeline);
        QFETCH(QStringList, listing);
        QFETCH(QStringList, logged);
        DirscopeApp window;
        LogCapture log;
        QCOMPARE(run(window, pipeline), QString());
        // The rows append to a list or write it in reading order, while the tree's listing is
        // compared as sorted.
        QStringList expected = listing;
        expected.sort();
        QCOMPARE(m_tree->listing(), expected);
        // Only the rename row moves the file. Wherever it ended up, its content must have
        // survived.
        const QString kept = m_tree->exists(QStringLiteral("start/a.txt")) ? QStringLiteral("start/a.txt")
                                                                             : QStringLiteral("start/sub/c.txt");
        QCOMPARE(m_tree->read_file(kept), QByteArray("keep"));
        // The pipeline's own warnings and errors, in order; the window's
        // device detector logs from its thread meanwhile and is no concern.
        QStringList problems;
        for (const QString& line : log.lines()) {
            if (!line.startsWith(QLatin1String("DEBUG")) && !line.startsWith(QLatin1String("INFO"))
                && line.contains(QLatin1String("QAI")))
                problems.append(line);
        }
        // The sizes are compared first because the loop below indexes both lists with the same
        // number.
        QCOMPARE(problems.size(), logged.size());
        for (int i = 0; i < logged.size(); ++i)
            QVERIFY2(problems.at(i).startsWith(logged.at(i)), qPrintable(problems.at(i)));
    }

    void new_file_never_goes_through_a_link()
    {
        DirscopeApp window;
        LogCapture log;
        // The link points to a file that does not exist. An ordinary open for writing would follow
        // it and create other/target.txt, outside the folder the command named; the command has to
        // fail instead.
        QVERIFY(QFile::link(at(QStringLiteral("other/target.txt")), at(QStringLiteral("start/dangling"))));
        QCOMPARE(run(window, "[{\"action\": \"create_file\", \"parameters\": {\"name\": \"dangling\"}}]"), QString());
        QVERIFY(!m_tree->exists(QStringLiteral("other/target.txt")));
        QVERIFY(log.contains(QStringLiteral("ERROR: QAI create_file failed: ")));
    }

    void delete_asks_and_uses_trash_data()
    {
        // `answer` is what the user replies and `takes` whether the trash accepts the item.
        // `asked` lists the titles of the dialogs expected, and `gone` says whether the item has
        // left the folder.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("takes");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("logged");
        const QStringList asked{QStringLiteral("Move to Trash")};
        // For an item that does not exist there is no question, nothing reaches the trash and
        // nothing is logged.
        QTest::newRow("missing") << "nothing" << int(QDialog::Accepted) << true << QStringList() << false << QString();
        QTest::newRow("refused") << "sub" << int(QDialog::Rejected) << true << asked << false << QString();
        QTest::newRow("folder") << "sub" << int(QDialog::Accepted) << true << asked << true << QString();
        // The user agrees but the trash does not: the file has to stay where it is, with an error
        // in the log, and must not be deleted in some other way.
        QTest::newRow("trash refuses") << "a.txt" << int(QDialog::Accepted) << false << asked << false
                                       << "ERROR: QAI delete_item failed: ";
    }

    void delete_asks_and_uses_trash()
    {
        QFETCH(QString, name);
        QFETCH(int, answer);
        QFETCH(bool, takes);
        RecordingTrash trash;
        trash.takes = takes;
        // Ends before `trash` does, as it is declared later, so the override never refers to a
        // recorder that is gone.
        const platform::ScopedOverride<platform::Trash> in_place(trash);
        // Switched off for the views; the assistant asks all the same.
        std::unique_ptr<QSettings>(fm_settings::open())->setValue(fm_settings::CONFIRM_DELETE, false);
        DirscopeApp window;
        FakePrompter prompter;
        QString question;
        // Keeps the text of the first label found in the dialog, which is the question, and
        // replies with the row's answer.
        prompter.on_dialog = [&](QDialog& dialog) {
            question = dialog.findChild<QLabel*>()->text();
            return answer;
        };
        LogCapture log;
        // The second command shows that the pipeline goes on whatever became of the deletion.
        QCOMPARE(run(window, "[{\"action\": \"delete_item\", \"parameters\": {\"name\": \"" + name.toUtf8()
                                 + "\"}}, {\"action\": \"create_folder\", \"parameters\": {\"name\": \"after\"}}]"),
                 QString());
        QTEST(prompter.dialog_titles, "asked");
        if (!prompter.dialog_titles.isEmpty())
            QCOMPARE(question, QStringLiteral("Are you sure you want to move ") + name + QStringLiteral(" to the trash?"));
        // The trash may be given the item only after a question that was accepted, and then
        // exactly once, by its full path.
        const bool tried = answer == int(QDialog::Accepted) && !prompter.dialog_titles.isEmpty();
        QCOMPARE(trash.given, tried ? QStringList{at(QStringLiteral("start/") + name)} : QStringList());
        // "nothing" never existed, so its absence does not count as gone.
        QTEST(!m_tree->exists(QStringLiteral("start/") + name) && name != QLatin1String("nothing"), "gone");
        QFETCH(QString, logged);
        if (!logged.isEmpty())
            QVERIFY(log.contains(logged));
        QVERIFY(m_tree->exists(QStringLiteral("start/after")));
    }

    // A name that is not UTF-8 (here in the JSON's escaped form) is one the
    // views cannot hold: each action refuses it and logs why, and neither
    // the real item nor its lossy twins are touched.
    // Names are taken in the folder the address bar names; with none there
    // (an emptied address bar), nothing is made in the program's working
    // folder in its place.
    void names_need_a_folder_to_be_taken_in()
    {
        DirscopeApp window;
        LogCapture log;
        // An empty tree that becomes the working folder for the run. Anything made from a bare
        // relative name would land in it and show up in its listing.
        TempTree working;
        window.address_bar->clear();
        // The working folder belongs to the whole process. It is put back before the results are
        // compared, because a failed comparison leaves the function at once and would leave the
        // later tests in a removed folder.
        const QString was = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working.root()));
        const QString error = run(window, "[{\"action\": \"create_folder\", \"parameters\": {\"name\": \"x\"}},"
                                          " {\"action\": \"create_file\", \"parameters\": {\"name\": \"y.txt\"}}]");
        QVERIFY(QDir::setCurrent(was));
        QCOMPARE(error, QString());
        QCOMPARE(working.listing(), QStringList());
        // Both commands must have been refused, so the first refusal does not stop the second
        // command.
        for (const char* action : {"create_folder", "create_file"}) {
            const QString refusal = QStringLiteral("ERROR: QAI %1 failed: No folder is shown").arg(QLatin1String(action));
            QVERIFY2(log.contains(refusal), qPrintable(log.lines().join(QLatin1Char('\n'))));
        }
    }

    void names_the_views_cannot_hold_are_refused_data()
    {
        QTest::addColumn<QByteArray>("pipeline");
        QTest::addColumn<QString>("action");
        // For the two create commands the bad name is that of a parent folder; the new item's own
        // name is plain. The other rows name the bad item itself.
        QTest::newRow("create_file") << QByteArray("[{\"action\": \"create_file\", \"parameters\": {\"name\": \"sub\\udce9/new.txt\"}}]")
                                     << QStringLiteral("create_file");
        QTest::newRow("create_folder") << QByteArray("[{\"action\": \"create_folder\", \"parameters\": {\"name\": \"sub\\udce9/new\"}}]")
                                       << QStringLiteral("create_folder");
        QTest::newRow("delete_item") << QByteArray("[{\"action\": \"delete_item\", \"parameters\": {\"name\": \"caf\\udce9.txt\"}}]")
                                     << QStringLiteral("delete_item");
        QTest::newRow("rename_item")
            << QByteArray("[{\"action\": \"rename_item\", \"parameters\": {\"old_name\": \"caf\\udce9.txt\", \"new_name\": \"renamed.txt\"}}]")
            << QStringLiteral("rename_item");
        // The paste is there to reveal a copy that got through: it would add a file to the tree
        // and change the listing.
        QTest::newRow("copy_item") << QByteArray("[{\"action\": \"copy_item\", \"parameters\": {\"name\": \"caf\\udce9.txt\"}}, "
                                                 "{\"action\": \"paste_item\"}]")
                                   << QStringLiteral("copy_item");
        QTest::newRow("open_item") << QByteArray("[{\"action\": \"open_item\", \"parameters\": {\"name\": \"sub\\udce9\"}}]")
                                   << QStringLiteral("open_item");
    }

    void names_the_views_cannot_hold_are_refused()
    {
        QFETCH(QByteArray, pipeline);
        QFETCH(QString, action);
        // Planted before the snapshot and before the window starts, so that both see the same
        // items.
        lossy_twins::plant_files(start(), "caf", ".txt");
        lossy_twins::plant_folders(start(), "sub");
        // Names and contents are kept as raw bytes. As decoded text, a name that is not UTF-8 and
        // its lossy twin could look the same.
        const QMap<QByteArray, QByteArray> before = fs_fixture::tree_named(fsops::encode(m_tree->root()));
        RecordingTrash trash;
        const platform::ScopedOverride<platform::Trash> in_place(trash);
        DirscopeApp window;
        FakePrompter prompter;
        // Every dialog is accepted, so a deletion that does not happen was refused by the command
        // and not by the user.
        prompter.on_dialog = [](QDialog&) { return int(QDialog::Accepted); };
        OpenedUrls urls;
        LogCapture log;
        QCOMPARE(run(window, pipeline), QString());
        QCOMPARE(fs_fixture::tree_named(fsops::encode(m_tree->root())), before);
        // The tree alone would not show an item that was opened, nor a tab that moved to a twin
        // folder, so the trash, the opened addresses and the current folder are checked as well.
        QVERIFY(trash.given.isEmpty());
        QVERIFY(urls.urls.isEmpty());
        QCOMPARE(tab(window)->get_current_path(), start());
        QVERIFY2(log.contains(QStringLiteral("ERROR: QAI ") + action
                              + QStringLiteral(" failed: A name that is not UTF-8, which the views do not show: '")),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    void navigation_actions()
    {
        DirscopeApp window;
        // The same tab is used throughout, because the history belongs to it and each step depends
        // on the one before.
        BrowserTab* current = tab(window);
        QCOMPARE(run(window, "[{\"action\": \"go_up\"}]"), QString());
        QCOMPARE(current->get_current_path(), m_tree->root());
        QCOMPARE(run(window, "[{\"action\": \"go_back\"}]"), QString());
        QCOMPARE(current->get_current_path(), start());
        // Forward leads from "start" to the root again, and home is then added behind it. The
        // history therefore ends as start, root, home, with no entries of their own for the steps
        // back and forward.
        QCOMPARE(run(window, "[{\"action\": \"go_forward\"}, {\"action\": \"go_home\"}]"), QString());
        QCOMPARE(current->get_current_path(), QDir::homePath());
        QCOMPARE(current->history, (QStringList{start(), m_tree->root(), QDir::homePath()}));
    }

    void hidden_files_switch_data()
    {
        // `parameters` is what the command carries, `before` the state set at the beginning and
        // `after` the state it has to end in.
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("toggle on") << QByteArray("{}") << false << true;
        QTest::newRow("toggle off") << QByteArray("{}") << true << false;
        // A null counts like a missing value and switches the state over.
        QTest::newRow("null toggles") << QByteArray("{\"show\": null}") << false << true;
        // Already on and still on: a given value sets the state and does not toggle it. The row
        // with false checks the same for off.
        QTest::newRow("true") << QByteArray("{\"show\": true}") << true << true;
        QTest::newRow("false") << QByteArray("{\"show\": false}") << false << false;
        // Values that are no booleans are judged by whether they are empty or zero: 0 means off,
        // and the text "yes" means on.
        QTest::newRow("zero") << QByteArray("{\"show\": 0}") << true << false;
        QTest::newRow("text") << QByteArray("{\"show\": \"yes\"}") << false << true;
    }

    void hidden_files_switch()
    {
        QFETCH(QByteArray, parameters);
        QFETCH(bool, before);
        DirscopeApp window;
        // Called with a value, this sets the state directly, so each row begins from its own.
        window.toggle_hidden_files(before);
        QCOMPARE(run(window, "[{\"action\": \"toggle_hidden_files\", \"parameters\": " + parameters + "}]"), QString());
        QTEST(tab(window)->show_hidden_files, "after");
    }

    void quick_access_and_open()
    {
        DirscopeApp window;
        OpenedUrls opened;
        // Opening the folder comes last because it moves the tab. The missing file between the two
        // others must not end the pipeline.
        QCOMPARE(run(window, "[{\"action\": \"add_quick_access\"}, {\"action\": \"open_item\", \"parameters\": {\"name\": \"a.txt\"}},"
                             " {\"action\": \"open_item\", \"parameters\": {\"name\": \"missing.txt\"}},"
                             " {\"action\": \"open_item\", \"parameters\": {\"name\": \"sub\"}}]"),
                 QString());
        const QListWidgetItem* last = window.note_list->item(window.note_list->count() - 1);
        // The entry added to the end of the quick access list carries the full path of the
        // starting folder as its user data.
        QCOMPARE(last->data(Qt::UserRole).toString(), start());
        // Just one address was opened, that of the file. The missing item gives none, and the
        // folder is shown in the tab instead of being handed to the desktop.
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(at(QStringLiteral("start/a.txt")))});
        QCOMPARE(tab(window)->get_current_path(), at(QStringLiteral("start/sub")));
    }

    void copy_and_paste_through_the_view()
    {
        // The tab is moved away first. Both the name to copy and the place to paste must still
        // come from "start", although the tab shows "other" by then.
        DirscopeApp window;
        QCOMPARE(run(window, "[{\"action\": \"navigate\", \"path\": \"" + at(QStringLiteral("other")).toUtf8()
                                 + "\"}, {\"action\": \"copy_item\", \"parameters\": {\"name\": \"a.txt\"}},"
                                   " {\"action\": \"paste_item\"}]"),
                 QString());
        // Pasted into the starting folder, under a free name, with an undo record.
        QCOMPARE(m_tree->read_file(QStringLiteral("start/a - Copy.txt")), QByteArray("keep"));
        // The cast gives null if the active view has no file actions. One record on the stack
        // means the paste can be undone like one made by hand.
        auto* view = dynamic_cast<FileViewActions*>(window.get_active_view());
        QVERIFY(view);
        QCOMPARE(view->_undo_stack.size(), 1);
    }

    void unreadable_pipelines_end_data()
    {
        // `error` is the text the pipeline must end with. `first_ran` tells whether the command in
        // front of the bad entry had already taken effect by then.
        QTest::addColumn<QByteArray>("pipeline");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("first_ran");
        const QByteArray first = "{\"action\": \"create_folder\", \"parameters\": {\"name\": \"first\"}}";
        const QByteArray last = "{\"action\": \"create_folder\", \"parameters\": {\"name\": \"last\"}}";
        // A single command outside a list is refused as a whole, even though it would be valid
        // inside one.
        QTest::newRow("not a list") << QByteArray("{\"action\": \"go_up\"}") << "the pipeline is not a list" << false;
        // The error appears only when the entry's turn comes, so the folder "first" is already
        // there and stays.
        QTest::newRow("entry not a map") << "[" + first + ", 7, " + last + "]" << "a pipeline entry is not a map" << true;
        QTest::newRow("parameters not a map")
            << "[" + first + ", {\"action\": \"go_up\", \"parameters\": []}, " + last + "]"
            << "parameters is not a map" << true;
        // Unlike the row before, nothing has run here: bad parameters inside a payload are found
        // before the first command is carried out.
        QTest::newRow("payload parameters not a map")
            << "[" + first + ", {\"payload\": {\"intent\": \"go_up\", \"parameters\": 1}}, " + last + "]"
            << "parameters is not a map" << false;
        // A missing name is passed over quietly, but one of the wrong type ends the pipeline.
        QTest::newRow("name not text")
            << "[" + first + ", {\"action\": \"create_file\", \"parameters\": {\"name\": 5}}, " + last + "]"
            << "name is not text" << true;
        // The navigation itself succeeds and leaves the tab on a device page, where there is no
        // file view to paste into.
        QTest::newRow("paste without file view")
            << "[" + first + ", {\"action\": \"navigate\", \"path\": \"wpd://Phone\"}, {\"action\": \"paste_item\"}, " + last
                   + "]"
            << "the current tab has no file view" << true;
    }

    void unreadable_pipelines_end()
    {
        QFETCH(QByteArray, pipeline);
        QFETCH(bool, first_ran);
        DirscopeApp window;
        QTEST(run(window, pipeline), "error");
        QCOMPARE(m_tree->exists(QStringLiteral("start/first")), first_ran);
        // Whatever the reason, nothing after the unreadable entry may run.
        QVERIFY(!m_tree->exists(QStringLiteral("start/last")));
    }

    void feedback_reaches_the_dialog()
    {
        DirscopeApp window;
        // Without an assistant nothing is shown and nothing fails.
        QCOMPARE(run(window, "[{\"action\": \"feedback\"}]"), QString());

        // Listening on port 0 makes the system pick a free port. Closing the probe again leaves a
        // port number on which nothing is expected to answer, so the client stays unconnected.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // Shared with the manager, so the test can still ask the client for its state after the
        // window has closed.
        auto client = std::make_shared<QuillbarrowClient>(QStringLiteral("Dirscope"), QStringLiteral("127.0.0.1"),
                                                          probe.serverPort(), false);
        probe.close();
        client->printer = [](const QString&) {};
        // Both callbacks hold a reference to the window, so they may be called only while it
        // exists. The first supplies the context and the second runs a pipeline.
        window.qai_manager = new QAIAssistantManager(
            QStringLiteral("Dirscope"), &window, [&window](bool flag) { return window.get_qai_context(flag); },
            [&window](const QJsonValue& pipeline) { window.execute_qai_pipeline(pipeline); }, client);
        QCOMPARE(run(window, "[{\"action\": \"feedback\"}, {\"action\": \"feedback\", \"parameters\": {\"question\": \"Which <one>?\"}}]"),
                 QString());
        // The first line of the chat is not part of this check and is cut off with mid(1).
        const QStringList lines = window.qai_manager->dialog->chat_display->toPlainText().split(QLatin1Char('\n'));
        // Without a question a standard text is shown. The angle brackets of the second one must
        // appear as typed, which they would not if the text were taken as markup.
        QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("System: Clarification needed."),
                                            QStringLiteral("System: Which <one>?")}));

        // Not connected: the window says so and the dialog stays closed.
        FakePrompter prompter;
        // The prompter is created just before this call, so the one box it holds can only come
        // from opening the dialog.
        window.open_qai_dialog();
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(prompter.boxes.first().title, QStringLiteral("Connection Error"));
        QCOMPARE(prompter.boxes.first().text, QStringLiteral("QAI Assistant is not connected to the server.\n"
                                                             "Please check your connection and try again."));
        QVERIFY(window.qai_manager->dialog->isHidden());

        // Closing the window stops the assistant's client.
        window.close();
        // Asked through the test's own pointer, as the window may have let go of its manager by
        // now.
        QVERIFY(!client->running());
    }

    void assistant_hidden_in_this_build()
    {
        DirscopeApp window;
        QCOMPARE(window.qai_manager, nullptr);
        // isHidden() tells that the button itself was hidden. isVisible() would be false for every
        // button here, because the window is never shown.
        QVERIFY(window.btn_qai->isHidden());
        QVERIFY(!window.btn_qai->isEnabled());
    }
};

// Supplies main(); the moc output follows because the Q_OBJECT class is defined in this source
// file.
DIRSCOPE_TEST_MAIN(TestQaiPipeline)
#include "tst_qai_pipeline.moc"
