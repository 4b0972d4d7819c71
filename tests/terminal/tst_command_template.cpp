/*
 * Runs the template command against a recording session and compares the texts the session
 * captured with a table of expected ones. The rows fix the order in which the command looks at its
 * input: --version first, then --help, then operands, then piped input, and a message when neither
 * of the last two is there. A separate test pins the name and description.
 */
#include "recording_session.h"
#include "terminal/commands/command_template.h"
#include "test_env.h"

#include <QApplication>

class TestCommandTemplate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shape_of_a_built_in()
    {
        TemplateCommand command;
        QCOMPARE(command.name, QStringLiteral("template"));
        QCOMPARE(command.description, QStringLiteral("Description of the command (v0.1.0)"));
    }

    void runs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("texts");
        // An invalid QVariant stands for no piped input, so runs() leaves set_stdin uncalled. The
        // QVariant("") of the last row is valid and does reach set_stdin, with an empty text the
        // command must treat as none.
        const QVariant none;
        const QString help = QStringLiteral("Usage: template [OPTION]... [ARG]...\nDescription of the command\n\n"
                                            "Options:\n  --version     output version information and exit\n"
                                            "  --help        display this help and exit");
        QTest::newRow("version before help") << QStringList{"--help", "--version"} << none
                                             << QStringList{"template (Quillbarrow Terminal) 0.1.0"};
        QTest::newRow("help") << QStringList{"a", "--help"} << none << QStringList{help};
        // These four words start with a dash and have more than one character, "--" included, so
        // they are skipped; the lone "-" of the next row counts as an operand.
        QTest::newRow("options are no operands") << QStringList{"-x", "--long", "-abc", "--"} << none
                                                 << QStringList{"template: missing operand"};
        QTest::newRow("a dash alone is an operand") << QStringList{"-"} << none << QStringList{"Processing arg: -"};
        QTest::newRow("operands in order, options skipped")
            << QStringList{"a", "-v", "b"} << none << QStringList{"Processing arg: a", "Processing arg: b"};
        QTest::newRow("piped input only") << QStringList{"-v"} << QVariant("one\ntwo")
                                          << QStringList{"Processing stdin data one\ntwo..."};
        QTest::newRow("operands, then piped input")
            << QStringList{"a"} << QVariant("x") << QStringList{"Processing arg: a", "Processing stdin data x..."};
        QTest::newRow("empty piped input is none") << QStringList{} << QVariant("")
                                                   << QStringList{"template: missing operand"};
    }

    void runs()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, texts);
        RecordingSession session(test_home());
        if (piped.isValid())
            session.set_stdin(piped.toString());
        TemplateCommand command;
        command.execute(session, args);
        QCOMPARE(session.captured(), texts);
    }
};

DIRSCOPE_TEST_MAIN(TestCommandTemplate)
#include "tst_command_template.moc"
