/*
 * Checks what the plugins command prints for a list of plug-in records, and its place among a
 * session's commands. Each data row fills a manager by hand, so the records need no plug-in files,
 * and runs the command on a recording session. The captured pieces of text are compared as a list,
 * which fixes both the wording and how the output is split.
 */
#include "recording_session.h"
#include "terminal/commands/plugins.h"
#include "terminal/plugin_manager.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QApplication>

namespace {

// A session window-less like RecordingSession, with a plug-in manager.
class ManagedSession final : public RecordingSession {
public:
    // The manager is borrowed, not owned, and may be null, which stands for a session without a
    // plug-in system.
    ManagedSession(PluginManager* manager)
        : RecordingSession(test_home())
        , m_manager(manager)
    {
    }
    PluginManager* plugin_manager() const override { return m_manager; }

private:
    PluginManager* m_manager;
};

using Records = QList<QPair<QString, QString>>;

const QString HELP = QStringLiteral("Usage: plugins\nList all loaded command plugins.\n\n"
                                    "Options:\n  --help       display this help and exit\n");

} // namespace

class TestPluginsCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registered_last_among_the_built_ins()
    {
        // A full session is needed because the order checked is that of its own registry; a
        // built-in listed after plugins fails this test.
        TerminalSession session(nullptr);
        const QList<Command*> commands = session.registry().list_commands();
        QCOMPARE(commands.last()->name, QStringLiteral("plugins"));
        QCOMPARE(commands.last()->description, QStringLiteral("List all loaded command plugins."));
    }

    void prints_the_records_data()
    {
        QTest::addColumn<bool>("with_manager");
        QTest::addColumn<Records>("records");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("texts");

        const Records three = {{"hello.py", "Loaded"},
                               {"broken.py", "Error: invalid syntax (broken.py, line 1)"},
                               {"run.bat", "Loaded (Script)"}};
        // One entry for each captured piece: two records joined into one piece would fail even
        // though the screen looked the same.
        const QStringList listing = {"Loaded Plugins:\n", "  hello.py - \x1b[32mLoaded\x1b[0m\n",
                                     "  broken.py - \x1b[31mError: invalid syntax (broken.py, line 1)\x1b[0m\n",
                                     "  run.bat - \x1b[32mLoaded (Script)\x1b[0m\n"};
        QTest::newRow("records in order, coloured by status") << true << three << QStringList{} << listing;
        QTest::newRow("other words ignored, --version too")
            << true << three << QStringList{"--version", "x"} << listing;
        QTest::newRow("--help anywhere") << true << three << QStringList{"x", "--help"} << QStringList{HELP};
        // Help is answered without a manager; if the manager were required first, this row would
        // get the "not initialized" text.
        QTest::newRow("--help without a manager") << false << Records{} << QStringList{"--help"} << QStringList{HELP};
        QTest::newRow("no manager") << false << Records{} << QStringList{}
                                    << QStringList{"Plugin system not initialized.\n"};
        QTest::newRow("nothing loaded") << true << Records{} << QStringList{}
                                        << QStringList{"No command plugins loaded.\n"};
    }

    void prints_the_records()
    {
        QFETCH(bool, with_manager);
        // The alias is needed here, as the comma inside the pair type would split the macro's
        // arguments.
        QFETCH(Records, records);
        QFETCH(QStringList, args);
        QFETCH(QStringList, texts);
        PluginManager manager(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        for (const auto& [file, status] : records)
            manager.command_plugins.append({file, {}, status});
        // The manager exists in every row but is passed on only when the row asks. Declared first,
        // it outlives the session's pointer to it.
        ManagedSession session(with_manager ? &manager : nullptr);
        PluginsCommand command;
        command.execute(session, args);
        QCOMPARE(session.captured(), texts);
    }
};

DIRSCOPE_TEST_MAIN(TestPluginsCommand)
#include "tst_plugins_command.moc"
