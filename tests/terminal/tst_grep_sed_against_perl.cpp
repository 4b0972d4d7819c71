#include "terminal/commands/grep.h"
#include "terminal/commands/sed.h"
#include "test_env.h"
#include "text_command_test.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

using text_command_test::run;

namespace {

// The lines every pattern is matched against: a match at the start, after
// letters the pattern cannot start with, twice in a line, in capitals, and
// none at all.
const QStringList SUBJECTS{"ab", "xab", "zzab", "cb", "aab", "ba", "bab", "xxa", "xaba", "Ab", "xAB", "baxa", "abab"};

// Each order of `items` in which `first` comes before `later`, joined.
void add_orders(QStringList& out, QStringList items, const QString& first, const QString& later = QString())
{
    std::sort(items.begin(), items.end());
    do {
        if (later.isEmpty() || items.indexOf(first) < items.indexOf(later))
            out.append(items.join(QString()));
    } while (std::next_permutation(items.begin(), items.end()));
}

// Patterns that mix a look-ahead on a letter (also spelt as a word), a
// negative one, an optional item, letters and the verbs whose outcome
// depends on where matching starts, in every order in which the look-ahead
// comes before the verb. Where a verb comes first, or the look-ahead looks
// for a class of letters, Perl's start-up optimisation and the engine's
// start matching at different places, each as its own manual says, so the
// two answer differently whatever the program does.
QStringList generated_patterns()
{
    const QStringList look_aheads{"(?=a)", "(*pla:a)", "(?=ab)"};
    const QStringList optionals{"x?", "x*", "x{0,2}", "(?:x|)", "(?:|x)", "a*?"};
    const QStringList letters{"a", "ab"};
    const QStringList verbs{"(*COMMIT)", "(*SKIP)"};
    const QStringList negatives{"(?!b)", "(*nla:b)"};
    QStringList patterns;
    for (const QString& look_ahead : look_aheads) {
        for (const QString& optional : optionals) {
            for (const QString& letter : letters) {
                add_orders(patterns, {look_ahead, optional, letter}, look_ahead);
                for (const QString& negative : negatives)
                    add_orders(patterns, {look_ahead, optional, letter, negative}, look_ahead);
                for (const QString& verb : verbs) {
                    add_orders(patterns, {look_ahead, optional, letter, verb}, look_ahead, verb);
                    for (const QString& negative : negatives)
                        add_orders(patterns, {look_ahead, optional, letter, verb, negative}, look_ahead, verb);
                }
            }
        }
    }
    patterns.removeDuplicates();
    return patterns;
}

// Reads the subject lines (joined by \x1f) and then one pattern a line;
// writes, for each pattern, one line of seven fields joined by \x1f: what
// grep -c, grep, grep -i, grep -v, sed s///, sed s///g and sed s///I print,
// the lines of a field joined by \x1e.
const char* const PERL_SCRIPT = R"perl(
no warnings;
my $first = <STDIN>;
chomp $first;
my @lines = split /\x1f/, $first, -1;
while (my $p = <STDIN>) {
    chomp $p;
    my $re = qr/$p/;
    my $rei = qr/$p/i;
    my $count = 0;
    my (@grep, @grep_i, @grep_v, @sed, @sed_g, @sed_i);
    for my $line (@lines) {
        my $t;
        if ($line =~ $re) {
            $count++;
            ($t = $line) =~ s/$re/\e[1;31m$&\e[0m/g;
            push @grep, $t;
        } else {
            push @grep_v, $line;
        }
        if ($line =~ $rei) {
            ($t = $line) =~ s/$rei/\e[1;31m$&\e[0m/g;
            push @grep_i, $t;
        }
        ($t = $line) =~ s/$re/X/;
        push @sed, $t;
        ($t = $line) =~ s/$re/X/g;
        push @sed_g, $t;
        ($t = $line) =~ s/$rei/X/;
        push @sed_i, $t;
    }
    print join("\x1f", $count, map { join("\x1e", @$_) } \@grep, \@grep_i, \@grep_v, \@sed, \@sed_g, \@sed_i), "\n";
}
)perl";

enum PerlField { GREP_COUNT, GREP, GREP_I, GREP_V, SED, SED_G, SED_I, FIELD_COUNT };

} // namespace

// grep and sed answer as Perl does on generated patterns, in the modes they
// match in. Perl is part of every Debian system; without it the test is
// skipped.
class TestGrepSedAgainstPerl : public QObject {
    Q_OBJECT

    QStringList m_patterns;
    // Perl's answers: one list of fields for each pattern.
    QList<QStringList> m_answers;

private Q_SLOTS:
    void initTestCase()
    {
        const QString perl = QStandardPaths::findExecutable(QStringLiteral("perl"));
        if (perl.isEmpty())
            QSKIP("no perl to compare with");
        m_patterns = generated_patterns();
        QProcess process;
        process.start(perl, {QStringLiteral("-e"), QString::fromLatin1(PERL_SCRIPT)});
        QVERIFY(process.waitForStarted());
        process.write((SUBJECTS.join(QChar(0x1f)) + QLatin1Char('\n') + m_patterns.join(QLatin1Char('\n')) +
                       QLatin1Char('\n'))
                          .toUtf8());
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        const QStringList records = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(records.size(), m_patterns.size() + 1); // the last line end leaves an empty record
        for (qsizetype i = 0; i < m_patterns.size(); ++i) {
            m_answers.append(records.at(i).split(QChar(0x1f)));
            QCOMPARE(m_answers.last().size(), qsizetype(FIELD_COUNT));
        }
    }

    void answers_as_perl_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args"); // %1 stands for the pattern
        QTest::addColumn<int>("field");
        QTest::newRow("grep -c") << "grep" << QStringList{"-c", "%1"} << int(GREP_COUNT);
        QTest::newRow("grep") << "grep" << QStringList{"%1"} << int(GREP);
        QTest::newRow("grep -i") << "grep" << QStringList{"-i", "%1"} << int(GREP_I);
        QTest::newRow("grep -v") << "grep" << QStringList{"-v", "%1"} << int(GREP_V);
        QTest::newRow("sed s///") << "sed" << QStringList{"s/%1/X/"} << int(SED);
        QTest::newRow("sed s///g") << "sed" << QStringList{"s/%1/X/g"} << int(SED_G);
        QTest::newRow("sed s///I") << "sed" << QStringList{"s/%1/X/I"} << int(SED_I);
    }

    void answers_as_perl()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(int, field);
        GrepCommand grep;
        SedCommand sed;
        Command& chosen = command == QLatin1String("grep") ? static_cast<Command&>(grep) : sed;
        const QString piped = SUBJECTS.join(QLatin1Char('\n')) + QLatin1Char('\n');
        QStringList differences;
        for (qsizetype i = 0; i < m_patterns.size(); ++i) {
            QStringList words;
            for (QString arg : args)
                words.append(arg.replace(QLatin1String("%1"), m_patterns.at(i)));
            const QString& answer = m_answers.at(i).at(field);
            QStringList expected;
            if (command == QLatin1String("sed"))
                expected = QStringList{answer.split(QChar(0x1e)).join(QLatin1Char('\n'))};
            else if (!answer.isEmpty())
                expected = answer.split(QChar(0x1e));
            const QStringList ours = run(chosen, QDir::tempPath(), words, piped);
            if (ours != expected)
                differences.append(m_patterns.at(i) + QStringLiteral(": ") + ours.join(QLatin1Char('|')) +
                                   QStringLiteral(" where Perl prints ") + expected.join(QLatin1Char('|')));
        }
        QVERIFY2(differences.isEmpty(), qPrintable(QStringLiteral("%1 of %2 patterns differ, first: %3")
                                                       .arg(differences.size())
                                                       .arg(m_patterns.size())
                                                       .arg(differences.value(0))));
    }
};

DIRSCOPE_TEST_MAIN(TestGrepSedAgainstPerl)
#include "tst_grep_sed_against_perl.moc"
