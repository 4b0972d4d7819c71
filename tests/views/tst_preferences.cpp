/*
 * Opens the preferences dialog of a real window through its toolbar button and checks what it
 * shows, what Cancel leaves alone and what OK writes. A prompter answers each dialog in place of a
 * user, and a fake terminal pane records the calls that reach it. Every test starts from cleared
 * settings with one tab on folder A. Values then travel from the settings store and the pane into
 * the dialog, and on OK back into the store, the window's shared view preferences, the pane and
 * the current tab.
 */
#include "fake_prompter.h"
#include "fake_terminal_pane.h"
#include "temp_tree.h"
#include "test_env.h"
#include "views/dialogs/preferences_dialog.h"
#include "views/file_views/file_icon_view.h"
#include "views/file_views/file_list_view.h"
#include "views/file_views/file_tree_view.h"
#include "views/main_window/dirscope_app.h"
#include "views/main_window/file_manager_settings.h"
#include "views/tabs/browser_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

namespace {

// The caller owns the settings object. A QSettings writes its pending changes when it is
// destroyed, so a temporary store()->setValue(...) is done by the end of its statement.
std::unique_ptr<QSettings> store()
{
    return std::unique_ptr<QSettings>(fm_settings::open());
}

// The stored shape of the view preferences: one mode for all folders under "default", and under
// "paths" a map from a folder's full path to the mode of that folder alone.
QVariantMap prefs_map(const QString& default_mode, const QVariantMap& paths)
{
    return {{QStringLiteral("default"), default_mode}, {QStringLiteral("paths"), paths}};
}

// What the dialog showed when it opened.
struct Shown {
    // Apart from confirm_delete, these start at values that no data row expects, such as -1 for an
    // index or 0 for a size. A click that opens no dialog therefore fails the comparison instead
    // of passing by luck.
    int view_mode = -1;
    bool apply_all = true;
    bool confirm_delete = false;
    int scrollback = 0;
    int rows = 0;
    int font = -1;
    int font_size = 0;
};

// The choices a user makes in the dialog before pressing OK.
struct Choices {
    int view_mode = 0;
    bool apply_all = false;
    bool confirm_delete = true;
    int scrollback = 1000;
    int rows = 15;
    // A real choice is an index from 0 up; -1 makes the test leave the font list alone, so that a
    // row can check what an untouched list writes.
    int font = -1; // untouched
    int font_size = 12;
};

} // namespace

// Lets a Choices travel in a test data column, which stores its cells as QVariant. The macro has
// to stand at global scope, after the complete type.
Q_DECLARE_METATYPE(Choices)

class TestPreferences : public QObject {
    Q_OBJECT

    TempTree m_tree{{{QStringLiteral("A/"), {}}, {QStringLiteral("B/"), {}}}};
    // Keeps in `last` the pane made for the newest window. It is declared before the override that
    // refers to it, so it is destroyed after it.
    FakePaneFactory m_factory;
    std::unique_ptr<platform::ScopedOverride<TerminalPaneFactory>> m_in_place;

    QString at(const char* relative) const { return m_tree.path(QString::fromLatin1(relative)); }

    // Runs the dialog through the toolbar button. `choose` fills it in and
    // answers; the "Confirm" question gets `confirm_answer`.
    Shown run(DirscopeApp& window, FakePrompter& prompter, const std::function<int(PreferencesDialog&)>& choose,
              int confirm_answer = QMessageBox::No)
    {
        // The handler below holds references to this function's locals and stays in the prompter
        // after the return. A test that opens a further dialog with the same prompter has to set a
        // new handler first.
        Shown shown;
        prompter.on_dialog = [&](QDialog& dialog) {
            // The question about resetting all folders comes through the same handler, while the
            // click on the toolbar button is still being handled. It is recognised by its title
            // and noted in prompter.boxes by hand, so that a test can count it and read its text.
            if (dialog.windowTitle() == QLatin1String("Confirm")) {
                const auto& box = static_cast<QMessageBox&>(dialog);
                prompter.boxes.append({QStringLiteral("question"), box.windowTitle(), box.text()});
                return confirm_answer;
            }
            // A cast to a reference throws on a dialog of any other type, so an unexpected dialog
            // cannot be read as the preferences.
            auto& prefs = dynamic_cast<PreferencesDialog&>(dialog);
            // Read before `choose` changes anything. The order has to match the fields of Shown,
            // since they are filled by position.
            shown = {prefs.view_mode_combo->currentIndex(), prefs.apply_all_check->isChecked(),
                     prefs.confirm_delete_check->isChecked(), prefs.scrollback_spin->value(),
                     prefs.rows_spin->value(), prefs.font_combo->currentIndex(), prefs.font_size_spin->value()};
            return choose(prefs);
        };
        window.btn_prefs->click();
        return shown;
    }

private Q_SLOTS:
    // Put in place before the first window exists, because a window gets its pane while it is
    // built, and kept for all tests of the class.
    void initTestCase() { m_in_place = std::make_unique<platform::ScopedOverride<TerminalPaneFactory>>(m_factory); }

    void init()
    {
        // The open tabs are stored as a JSON list. The path goes between the quotes as it is, so
        // the tree's path must hold no quote or backslash.
        auto settings = store();
        settings->clear();
        settings->setValue(fm_settings::OPEN_TABS, QStringLiteral("[\"%1\"]").arg(at("A")));
    }

    void dialog_shows_current_values_data()
    {
        // The first column is put into the settings, the next two are what the fake pane reports,
        // and the rest is what the dialog has to show for them.
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("view_mode");
        QTest::addColumn<bool>("confirm_delete");
        QTest::addColumn<int>("scrollback");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("font_size");
        const QString folder = at("A");
        // The terminal's own default family list is none of the choices.
        QTest::newRow("first start") << QVariantMap() << QStringLiteral("Consolas, \"Courier New\", Monospace") << 12
                                     << 0 << true << 1000 << 15 << 0 << 12;
        // The folder's own "tile" wins over the default "list", hence index 2. Values out of range
        // are shown at the nearest limit: 50 lines as 100, 200 rows as 100, size 6 as 8. The
        // quoted family name still finds its entry, index 3.
        QTest::newRow("stored, clamped")
            << QVariantMap{{fm_settings::VIEW_PREFS, prefs_map(QStringLiteral("list"), {{folder, QStringLiteral("tile")}})},
                           {fm_settings::CONFIRM_DELETE, false},
                           {fm_settings::TERMINAL_MAX_LINES, 50},
                           {fm_settings::TERMINAL_INITIAL_ROWS, 200}}
            << QStringLiteral("'DejaVu Sans Mono'") << 6 << 2 << false << 100 << 100 << 3 << 8;
        // Only B has a mode of its own while the tab shows A, so the default "list" counts, index
        // 1. Size 80 is shown as 72, the upper limit.
        QTest::newRow("global default")
            << QVariantMap{{fm_settings::VIEW_PREFS, prefs_map(QStringLiteral("list"), {{at("B"), QStringLiteral("tile")}})}}
            << QStringLiteral("Verdana") << 80 << 1 << true << 1000 << 15 << 7 << 72;
        // A mode name the program does not know shows as the first entry instead of leaving the
        // list without a choice.
        QTest::newRow("unknown mode")
            << QVariantMap{{fm_settings::VIEW_PREFS, prefs_map(QStringLiteral("grid"), {})}}
            << QStringLiteral("Courier New") << 12 << 0 << true << 1000 << 15 << 0 << 12;
    }

    void dialog_shows_current_values()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, family);
        QFETCH(int, size);
        {
            // The block ends the life of this settings object, and so writes the values, before
            // the window reads them.
            auto settings = store();
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
                settings->setValue(it.key(), it.value());
        }
        DirscopeApp window;
        // The pane exists only once the window is built. Its calls are cleared because the start
        // itself may have made some, and the check below wants those of the dialog alone.
        FakePane* pane = m_factory.last;
        pane->family = family;
        pane->size = size;
        pane->calls.clear();
        // A copy of the object, not of the pointer, since a change through the window would
        // otherwise show up on both sides of the comparison.
        const ViewPrefs prefs_before = *window.view_prefs;
        FakePrompter prompter;
        QString title;
        QSize dialog_size;

        // Cancel after changing everything: nothing changes.
        const Shown shown = run(window, prompter, [&](PreferencesDialog& dialog) {
            title = dialog.windowTitle();
            dialog_size = dialog.size();
            dialog.view_mode_combo->setCurrentIndex(2);
            dialog.confirm_delete_check->setChecked(!dialog.confirm_delete_check->isChecked());
            dialog.scrollback_spin->setValue(5000);
            // No row opens with font index 5, 5000 lines or size 40, so each of these is a real
            // change that Cancel has to drop.
            dialog.font_combo->setCurrentIndex(5);
            dialog.font_size_spin->setValue(40);
            return int(QDialog::Rejected);
        });

        QCOMPARE(title, QStringLiteral("Preferences"));
        QCOMPARE(dialog_size, QSize(400, 480));
        QTEST(shown.view_mode, "view_mode");
        QCOMPARE(shown.apply_all, false);
        QTEST(shown.confirm_delete, "confirm_delete");
        QTEST(shown.scrollback, "scrollback");
        QTEST(shown.rows, "rows");
        QTEST(shown.font, "font");
        QTEST(shown.font_size, "font_size");

        QCOMPARE(pane->calls, QStringList());
        QCOMPARE(window.view_prefs->default_mode, prefs_before.default_mode);
        QCOMPARE(window.view_prefs->paths, prefs_before.paths);
        // A key that was not stored must still be missing: both sides then give an invalid
        // QVariant. The clamped row must keep its 50 and 200, so showing a limit does not write it
        // back.
        auto settings = store();
        for (const char* key : {fm_settings::VIEW_PREFS, fm_settings::CONFIRM_DELETE, fm_settings::TERMINAL_MAX_LINES,
                                fm_settings::TERMINAL_INITIAL_ROWS})
            QCOMPARE(settings->value(key), stored.value(QString::fromLatin1(key)));
    }

    void ok_writes_and_applies_data()
    {
        QTest::addColumn<Choices>("choices");
        QTest::addColumn<int>("confirm_answer");
        QTest::addColumn<QString>("default_mode");
        QTest::addColumn<QVariantMap>("paths");
        QTest::addColumn<QString>("stored_family");
        QTest::addColumn<QString>("active_view");
        const QString a = at("A");
        const QString b = at("B");
        // The same two entries that the test stores before the window starts; the row answered
        // with No expects them back unchanged.
        const QVariantMap before{{a, QStringLiteral("list")}, {b, QStringLiteral("list")}};

        // Mode index 2 is "tile". Without apply_all it is stored for A alone: B keeps "list" and
        // the default stays "tree". No question is asked, so the answer 0 is not used.
        Choices one_folder;
        one_folder.view_mode = 2;
        one_folder.confirm_delete = false;
        one_folder.scrollback = 2500;
        one_folder.rows = 30;
        one_folder.font_size = 14;
        // The font list was not touched: it showed the first entry.
        QTest::newRow("one folder") << one_folder << 0 << "tree"
                                    << QVariantMap{{a, QStringLiteral("tile")}, {b, QStringLiteral("list")}}
                                    << "Consolas" << "icon";

        // Index 0 is "tree". Yes empties the map of folder modes, so A changes from list to tree;
        // No keeps map and view as they were. The font entry with a space in its name is stored in
        // quotes.
        Choices all = one_folder;
        all.apply_all = true;
        all.view_mode = 0;
        all.font = 1;
        QTest::newRow("all folders, yes")
            << all << int(QMessageBox::Yes) << "tree" << QVariantMap() << "'Courier New'" << "tree";
        QTest::newRow("all folders, no") << all << int(QMessageBox::No) << "tree" << before << "'Courier New'"
                                         << "list";
    }

    void ok_writes_and_applies()
    {
        QFETCH(Choices, choices);
        QFETCH(int, confirm_answer);
        const QString a = at("A");
        store()->setValue(fm_settings::VIEW_PREFS,
                          prefs_map(QStringLiteral("tree"), {{a, QStringLiteral("list")}, {at("B"), QStringLiteral("list")}}));
        DirscopeApp window;
        FakePane* pane = m_factory.last;
        pane->calls.clear();
        auto* tab = qobject_cast<BrowserTab*>(window.tabs->currentWidget());
        // A's stored mode decides the first view, which gives each row a known view to change
        // from.
        QCOMPARE(tab->get_active_view(), static_cast<QWidget*>(tab->list_view));
        FakePrompter prompter;

        run(
            window, prompter,
            [&](PreferencesDialog& dialog) {
                dialog.view_mode_combo->setCurrentIndex(choices.view_mode);
                dialog.apply_all_check->setChecked(choices.apply_all);
                dialog.confirm_delete_check->setChecked(choices.confirm_delete);
                dialog.scrollback_spin->setValue(choices.scrollback);
                dialog.rows_spin->setValue(choices.rows);
                if (choices.font >= 0)
                    dialog.font_combo->setCurrentIndex(choices.font);
                dialog.font_size_spin->setValue(choices.font_size);
                return int(QDialog::Accepted);
            },
            confirm_answer);

        if (choices.apply_all) {
            QCOMPARE(prompter.boxes.size(), 1);
            QCOMPARE(prompter.boxes.first().title, QStringLiteral("Confirm"));
            QCOMPARE(prompter.boxes.first().text,
                     QStringLiteral("This will reset all directory-specific view settings to this new default. Continue?"));
        } else {
            QVERIFY(prompter.boxes.isEmpty());
        }
        // The paths are compared in their stored form. The tab must hold the very object the
        // window holds, or it would go on using the old modes.
        QFETCH(QString, default_mode);
        QFETCH(QVariantMap, paths);
        QCOMPARE(window.view_prefs->default_mode, default_mode);
        QCOMPARE(window.view_prefs->to_variant().value(QStringLiteral("paths")).toMap(), paths);
        QCOMPARE(tab->view_prefs, window.view_prefs);

        // Whatever the question's answer, the other values are written and applied.
        QFETCH(QString, stored_family);
        // The whole list is compared, so order and number of the calls count. The initial rows
        // cause no call to the pane; they only show up in the settings below.
        QCOMPARE(pane->calls, (QStringList{QStringLiteral("font_family ") + stored_family,
                                          QStringLiteral("font_size ") + QString::number(choices.font_size),
                                          QStringLiteral("max_lines ") + QString::number(choices.scrollback)}));
        auto settings = store();
        QCOMPARE(settings->value(fm_settings::VIEW_PREFS).toMap(), window.view_prefs->to_variant());
        QCOMPARE(fm_settings::confirm_delete(*settings), choices.confirm_delete);
        QCOMPARE(fm_settings::terminal_max_lines(*settings), choices.scrollback);
        QCOMPARE(fm_settings::terminal_initial_rows(*settings), choices.rows);

        // The current tab shows its folder in its mode at once.
        QFETCH(QString, active_view);
        // The casts give all branches one type, as the conditional operator needs. Any name other
        // than "icon" or "list" means the tree.
        QWidget* expected = active_view == QLatin1String("icon")   ? static_cast<QWidget*>(tab->icon_view)
                            : active_view == QLatin1String("list") ? static_cast<QWidget*>(tab->list_view)
                                                                   : static_cast<QWidget*>(tab->tree);
        QCOMPARE(tab->get_active_view(), expected);
    }

    // Text typed into the address bar but not confirmed is what OK files the mode under, here
    // "list" from index 1. The tab's real folder A gets no entry and still falls back to "tree".
    void typed_address_keeps_its_own_mode()
    {
        DirscopeApp window;
        const QString typed = at("A") + QStringLiteral("/not confirmed");
        window.address_bar->setText(typed);
        FakePrompter prompter;
        run(window, prompter, [](PreferencesDialog& dialog) {
            dialog.view_mode_combo->setCurrentIndex(1);
            return int(QDialog::Accepted);
        });
        QCOMPARE(window.view_prefs->paths, (QMap<QString, QString>{{typed, QStringLiteral("list")}}));
        QCOMPARE(window.view_prefs->mode_for(at("A")), QStringLiteral("tree"));
    }
};

// Supplies main(). The moc file has to be included after it because the Q_OBJECT class is defined
// in this source file.
DIRSCOPE_TEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
