/*
 * Checks that a command registry finds commands by exact name, lists them in the order their names
 * were first registered, and lets a later registration under a taken name replace the earlier one.
 * It also pins the base command's execute, which throws a CommandError with an empty text. Each
 * test builds its own registry or command, so no state passes between them.
 */
#include "terminal/command_registry.h"
#include "recording_session.h"
#include "test_env.h"

#include <QDir>

#include <QApplication>

namespace {

class NamedCommand : public Command {
public:
    using Command::Command;
};

} // namespace

class TestCommandRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookup_is_exact_and_replacement_keeps_the_place()
    {
        CommandRegistry registry;
        QCOMPARE(registry.get_command(QStringLiteral("ls")), nullptr);
        QVERIFY(registry.list_commands().isEmpty());

        // The order ls, cd, ls tells replacing from appending: the second ls was registered last,
        // yet it must come back at index 0, with cd still at index 1.
        auto first = std::make_shared<NamedCommand>(QStringLiteral("ls"), QStringLiteral("first"));
        registry.register_command(first);
        registry.register_command(std::make_shared<NamedCommand>(QStringLiteral("cd")));
        auto second = std::make_shared<NamedCommand>(QStringLiteral("ls"), QStringLiteral("second"));
        registry.register_command(second);

        QCOMPARE(registry.get_command(QStringLiteral("LS")), nullptr);
        QCOMPARE(registry.get_command(QStringLiteral("ls")), second.get());
        const QList<Command*> commands = registry.list_commands();
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands.at(0), second.get());
        QCOMPARE(commands.at(1)->name, QStringLiteral("cd"));
        QCOMPARE(commands.at(1)->description, QString());
    }

    void base_execute_fails_with_an_empty_message()
    {
        NamedCommand command(QStringLiteral("x"));
        RecordingSession session(QDir::tempPath());
        try {
            command.execute(session, {});
            QFAIL("the base execute returned");
        } catch (const CommandError& error) {
            QCOMPARE(error.text(), QString());
        }
    }
};

DIRSCOPE_TEST_MAIN(TestCommandRegistry)
#include "tst_command_registry.moc"
