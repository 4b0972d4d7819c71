/*
 * Checks that text placed in PowerShell scripts still means the same text there, and that running
 * such a script reports its output or its failure. A small reader of double-quoted strings plays
 * PowerShell's part: a test escapes a value with ps_safe, builds a script around it, finds each
 * string by the words before it and compares what the reader gives back. The later tests call
 * run_device_script against FakePowershell, which has to be told its answers before the run and is
 * asked afterwards what it was given.
 */
#include "devices/device_scripts.h"

#include "fake_powershell.h"
#include "process_state.h"
#include "test_env.h"

#include <QElapsedTimer>

using namespace device_scripts;

namespace {

struct Literal {
    QString text;
    bool expands = false; // a "$" that PowerShell would expand
};

// Reads a PowerShell double-quoted string from just after its opening quote,
// the way PowerShell does: a backtick takes the next character as it is, a
// straight or typographic double quote ends it (two in a row stand for one),
// and "$" before a name or "(" or "{" expands.
Literal read_double_quoted(const QString& script, qsizetype pos)
{
    // Any of these closes a string, and any two side by side count as a doubled quote, even a
    // straight one followed by a typographic one; the first of the two is the one kept.
    static const QString QUOTES = QStringLiteral("\"\u201C\u201D\u201E");
    Literal literal;
    while (pos < script.size()) {
        const QChar c = script.at(pos);
        // For a pair such as backtick and n PowerShell gives a control character, while this
        // reader gives a plain n. Both differ from the raw value, so a missed escape still shows.
        // A backtick at the very end of the script has nothing to take and counts as ordinary
        // text.
        if (c == QLatin1Char('`') && pos + 1 < script.size()) {
            literal.text += script.at(pos + 1);
            pos += 2;
            continue;
        }
        if (QUOTES.contains(c)) {
            if (pos + 1 < script.size() && QUOTES.contains(script.at(pos + 1))) {
                literal.text += c;
                pos += 2;
                continue;
            }
            return literal;
        }
        if (c == QLatin1Char('$') && pos + 1 < script.size()) {
            // The dollar stays in the text even where it would expand, so comparing texts alone
            // would let an unescaped one pass; callers have to check expands as well. A dollar
            // before a space or a dot is literal.
            const QChar next = script.at(pos + 1);
            if (next.isLetterOrNumber() || QStringLiteral("_({?^$:").contains(next))
                literal.expands = true;
        }
        literal.text += c;
        ++pos;
    }
    literal.expands = true; // never closed: the rest of the script is swallowed
    return literal;
}

// Every string literal that begins right after `marker`, read as PowerShell would.
QList<Literal> literals_after(const QString& script, const QString& marker)
{
    QList<Literal> found;
    // The search goes on one character after the last match, not after the string just read, so a
    // marker that lies inside another string is found too.
    for (qsizetype at = script.indexOf(marker); at >= 0; at = script.indexOf(marker, at + 1))
        found.append(read_double_quoted(script, at + marker.size()));
    return found;
}

} // namespace

class TestDeviceScripts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ps_safe_escapes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << QStringLiteral("DCIM") << QStringLiteral("DCIM");
        QTest::newRow("backtick") << QStringLiteral("a`b") << QStringLiteral("a``b");
        QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QStringLiteral("say `\"hi`\"");
        QTest::newRow("dollar") << QStringLiteral("$HOME") << QStringLiteral("`$HOME");
        QTest::newRow("typographic quotes") << QStringLiteral("\u201Cx\u201D \u201Ey")
                                            << QStringLiteral("`\u201Cx`\u201D `\u201Ey");
        // The backticks put in for quotes and "$" are not doubled again.
        QTest::newRow("all at once") << QStringLiteral("`\"$") << QStringLiteral("```\"`$");
    }

    void ps_safe_escapes()
    {
        QFETCH(QString, value);
        QFETCH(QString, escaped);
        QCOMPARE(ps_safe(value), escaped);
    }

    void values_reach_the_scripts_unchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("IMG_0001.JPG");
        QTest::newRow("single quotes") << QStringLiteral("it's mine.jpg");
        QTest::newRow("backtick") << QStringLiteral("a`nb.jpg");
        // Left unescaped, this backtick would take the closing quote with it, and the string would
        // run on into the rest of the script.
        QTest::newRow("trailing backtick") << QStringLiteral("name`");
        QTest::newRow("double quotes") << QStringLiteral("say \"cheese\".jpg");
        // Three forms that expand inside double quotes; the one in round brackets would even run a
        // command.
        QTest::newRow("variables") << QStringLiteral("$HOME $(Remove-Item x) ${env:PATH}.jpg");
        QTest::newRow("typographic quotes") << QStringLiteral("\u201Equote\u201C \u201Dhere\u201D.jpg");
    }

    void values_reach_the_scripts_unchanged()
    {
        QFETCH(QString, name);
        // The value lands in the middle of the folder, at the end of the temporary path and alone
        // as the file name. The device name has a dollar of its own, so even the plain row needs
        // escaping to pass.
        const QString device_folder = QStringLiteral("wpd://Ph$one/") + name + QStringLiteral("/DCIM");
        const QString folder = shell_path(device_folder);
        const QString temp = QStringLiteral("/tmp/dirscope-") + name;
        const QString safe_folder = ps_safe(folder);
        const QString safe_name = ps_safe(name);
        const QString safe_temp = ps_safe(temp);

        // Pairs the script text in front of a string with the value that string must give. The
        // markers end in the opening quote because the reader starts right behind it.
        const QList<QPair<QString, QString>> expected_per_marker = {
            {QStringLiteral("$path = \""), folder},
            {QStringLiteral("ParseName(\""), name},
            {QStringLiteral("-eq \""), name},
            {QStringLiteral("NameSpace(\""), temp},
            {QStringLiteral("-Path \""), temp},
        };
        for (const QString& script : {copy_script(safe_folder, safe_name, safe_temp),
                                      thumbnail_script(safe_folder, safe_name, safe_temp)}) {
            for (const auto& [marker, expected] : expected_per_marker) {
                const QList<Literal> literals = literals_after(script, marker);
                // Without this check a marker that no longer occurs in the script would leave the
                // inner loop nothing to compare, and the test would pass.
                QVERIFY2(!literals.isEmpty(), qPrintable(marker));
                for (const Literal& literal : literals) {
                    QCOMPARE(literal.text, expected);
                    QVERIFY2(!literal.expands, qPrintable(marker));
                }
            }
        }
        const QString copy = copy_script(safe_folder, safe_name, safe_temp);
        // In these messages the value follows fixed words within one string. The marker takes in
        // those words, so the reader starts in the middle of the string and returns the value
        // alone.
        QCOMPARE(literals_after(copy, QStringLiteral("Write-Output \"DEBUG: Looking for file ")).first().text, name);
        QCOMPARE(literals_after(copy, QStringLiteral("Write-Output \"DEBUG: Navigating to ")).first().text, folder);

        const QList<Literal> listed = literals_after(listing_script(safe_folder), QStringLiteral("$path = \""));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().text, folder);
        QVERIFY(!listed.first().expands);
        // Discovery takes no value of the program at all.
        QVERIFY(!discovery_script().contains(name));
    }

    void shell_paths_data()
    {
        QTest::addColumn<QString>("device_path");
        QTest::addColumn<QString>("shell");
        QTest::newRow("device") << QStringLiteral("wpd://Phone") << QStringLiteral("Phone");
        QTest::newRow("folder") << QStringLiteral("wpd://Phone/Internal storage/DCIM")
                                << QStringLiteral("Phone\\Internal storage\\DCIM");
        // Empty parts are dropped by the script's walk.
        QTest::newRow("doubled and trailing") << QStringLiteral("wpd://Phone//DCIM/")
                                              << QStringLiteral("Phone\\\\DCIM\\");
    }

    void shell_paths()
    {
        QFETCH(QString, device_path);
        QFETCH(QString, shell);
        QCOMPARE(shell_path(device_path), shell);
    }

    void runs_powershell_with_the_script_as_one_argument()
    {
        FakePowershell fake;
        // Line ends are mixed here; both kinds must come out as a single line feed, in the output
        // and in the error text alike.
        fake.answer(QStringLiteral("listing"), "first\r\nsecond\n");
        fake.error_text(QStringLiteral("listing"), "careful\r\n");
        // An exit code other than zero is no failure to run: the answer still comes back, with the
        // code in it.
        fake.exit_code(QStringLiteral("listing"), 3);
        const QString script = listing_script(ps_safe(QStringLiteral("Phone\\a \"b\" $c")));
        const std::optional<Answer> answer = run_device_script(script);
        QVERIFY(answer);
        QCOMPARE(answer->out, QStringLiteral("first\nsecond\n"));
        QCOMPARE(answer->err, QStringLiteral("careful\n"));
        QCOMPARE(answer->exit_code, 3);
        QCOMPARE(fake.leading_arguments(QStringLiteral("listing"), 1),
                 (QStringList{QStringLiteral("3"), QStringLiteral("-NoProfile"), QStringLiteral("-Command")}));
        QCOMPARE(fake.script(QStringLiteral("listing"), 1), script);
    }

    void failures_to_run_are_errors_data()
    {
        QTest::addColumn<bool>("with_program");
        QTest::addColumn<QString>("message");
        QTest::newRow("no powershell") << false << QStringLiteral("No program named powershell was found on PATH.");
        QTest::newRow("undecodable answer")
            << true << QStringLiteral("The answer of powershell is not valid text in the system's encoding.");
    }

    void failures_to_run_are_errors()
    {
        QFETCH(bool, with_program);
        QFETCH(QString, message);
        // The optionals keep whichever one is set up alive until the test ends. An object declared
        // inside the branch below would be gone before the script runs.
        std::optional<FakePowershell> fake;
        std::optional<EmptyPath> empty;
        if (with_program) {
            fake.emplace();
            // The bytes ff and fe occur nowhere in valid UTF-8, so the whole answer is refused
            // rather than passed on with replaced characters.
            fake->answer(QStringLiteral("discovery"), "wpd://Ph\xff\xfe;;x");
        } else {
            empty.emplace();
        }
        try {
            run_device_script(discovery_script());
            QFAIL("no error");
        } catch (const ProgramMissing& error) {
            // The type of the error counts as well as its text, so each handler also checks that
            // its own row is the one running.
            QVERIFY(!with_program);
            QCOMPARE(error.text(), message);
        } catch (const ScriptError& error) {
            QVERIFY(with_program);
            QCOMPARE(error.text(), message);
        }
    }

    void a_stopped_or_overdue_script_is_ended_with_what_it_started_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped") << true;
        QTest::newRow("over its time") << false;
    }

    void a_stopped_or_overdue_script_is_ended_with_what_it_started()
    {
        QFETCH(bool, stop);
        FakePowershell fake;
        fake.delay(QStringLiteral("listing"), 30);
        QElapsedTimer clock;
        clock.start();
        // Says no for the first 300 ms, so the stop meets a script that is already under way and
        // not one about to start.
        const StopCheck after_a_moment = [&] { return clock.elapsed() > 300; };
        if (stop) {
            // A stopped run returns an empty answer and throws nothing, while an overdue one
            // throws; callers tell the two apart by that.
            QVERIFY(!run_device_script(listing_script(QStringLiteral("Phone")), after_a_moment));
        } else {
            try {
                // With an empty stop check nothing but the time limit can end this run. The limit
                // is in milliseconds and the message in seconds: 300 becomes 0.3.
                run_device_script(listing_script(QStringLiteral("Phone")), {}, 300);
                QFAIL("no error");
            } catch (const ScriptError& error) {
                QCOMPARE(error.text(), QStringLiteral("powershell did not finish within 0.3 seconds."));
            }
        }
        QVERIFY(clock.elapsed() < 10000);
        // Returning early is not enough: the process that was causing the delay must be gone too.
        QVERIFY(process_ended(fake.delay_pid(QStringLiteral("listing"), 1)));
    }
};

DIRSCOPE_TEST_MAIN(TestDeviceScripts)
#include "tst_device_scripts.moc"
