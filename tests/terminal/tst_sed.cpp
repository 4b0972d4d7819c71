/*
 * Tests the substitution done by the sed command, on piped text, on files it only reads and on
 * files edited in place. Many tests call SedCommand through run() and compare the list of printed
 * texts; those about another user's rights send a whole command line through termrun_output_as().
 * A test that changes files builds a TempTree of its own and then looks at bytes, modes, owners
 * and the folder's names, so that a leftover backup or temporary file shows up. The shared m_tree
 * has to stay as it was.
 */
#include "terminal/commands/sed.h"
#include "common/atomic_write.h"
#include "common/text_decoding.h"
#include "carried_file.h"
#include "fs_fixture.h"
#include "listing_while_writing.h"
#include "other_user.h"
#include "recording_session.h"
#include "small_file_system.h"
#include "temp_tree.h"
#include "test_env.h"
#include "write_end_failure.h"
#include "text_command_test.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using fs_fixture::link_status_of;
using text_command_test::run;
using text_command_test::words;

namespace {

// Stops the whole program with qFatal(), since the checks on rights mean nothing when a mode was
// not set. chmod() also takes the set-ID and sticky bits, as in 04755 and 01777, for which Qt has
// no permission flags.
void set_mode(const QString& path, uint mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        qFatal("cannot change the mode of %s", qPrintable(path));
}

// Every name in `folder`, hidden ones included, sorted.
QStringList names_in(const QString& folder)
{
    // QDir::System brings in pipes, device nodes and links that lead nowhere, which would
    // otherwise be missing from the list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What sed should make of `text`: each line on its own, every match of
// `regex` (the first only unless `global`) put in brackets; the lines joined
// with "\n", or each kept with its own line break.
QString bracket_matches(const QString& text, const QRegularExpression& regex, bool global, bool keep_breaks)
{
    // Works line by line with no shortcut, which makes it the measure for sed's faster ways. An
    // empty text gives an empty result, as the loop does not start.
    QString out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text::is_line_break(text.at(end).unicode()))
            ++end;
        // A carriage return with a line feed is one break of two characters, any other break is
        // one, and the end of the text has none. In "a\r\nb" the first line ends at 1 and the next
        // starts at 3.
        const qsizetype break_length = end == text.size() ? 0 : text.mid(end, 2) == QLatin1String("\r\n") ? 2 : 1;
        const QString line = text.mid(start, end - start);
        // The joining break goes in front of each line but the first, so a break at the very end
        // adds nothing: "ab\n" gives just ab, because start has then reached the size.
        if (!keep_breaks && start > 0)
            out += QLatin1Char('\n');
        qsizetype done = 0;
        QRegularExpressionMatchIterator matches = regex.globalMatch(line);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // Copies what lies between the last match and this one, then the match in brackets.
            // For x* on ab the three empty matches at 0, 1 and 2 give []a[]b[].
            out += line.mid(done, match.capturedStart() - done) + QLatin1Char('[') + match.captured() + QLatin1Char(']');
            done = match.capturedEnd();
            if (!global)
                break;
        }
        // The rest of the line after the last match, or the whole line when nothing matched.
        out += line.mid(done);
        if (keep_breaks)
            out += text.mid(end, break_length);
        start = end + break_length;
    }
    return out;
}

} // namespace

class TestSed : public QObject {
    Q_OBJECT

    TestUsers m_users;

    // Shared by the tests that leave files alone. b.txt has no final line break, crlf.txt ends its
    // lines with two characters, and dir/ is an empty folder.
    TempTree m_tree{{
        {"a.txt", "one\ntwo\n"},
        {"b.txt", "foo"},
        {"crlf.txt", "x\r\ny\r\n"},
        {"empty.txt", ""},
        {"dir/", ""},
    }};

private Q_SLOTS:
    void substitutes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("piped");
        QTest::addColumn<QStringList>("expected");
        // An invalid QVariant stands for no piped text at all, as opposed to QVariant(QString()),
        // which is piped text that happens to be empty.
        const QVariant none;
        const QVariant aa("aa\naa\n");
        // All of the piped text comes back as one entry, its lines joined and the final line break
        // gone.
        QTest::newRow("first match of each line") << words("s/a/b/") << aa << QStringList{"ba\nba"};
        QTest::newRow("every match") << words("s/a/b/g") << aa << QStringList{"bb\nbb"};
        QTest::newRow("other delimiter") << words("s,a,b,g") << aa << QStringList{"bb\nbb"};
        QTest::newRow("no closing delimiter") << words("s:a:b") << aa << QStringList{"ba\nba"};
        QTest::newRow("text after the flags ignored") << words("s/a/b/g/x") << aa << QStringList{"bb\nbb"};
        QTest::newRow("a digit flag does not pick a match") << words("s/a/b/2") << aa << QStringList{"ba\nba"};
        QTest::newRow("I flag") << words("s/A/x/I") << QVariant("a") << QStringList{"x"};
        QTest::newRow("i flag") << words("s/A/x/gi") << QVariant("aA") << QStringList{"xx"};
        // The ampersand has no special meaning in the replacement, and plain parentheses make a
        // group, so \1 gives the a.
        QTest::newRow("ampersand is literal, groups by number")
            << words("s/(a)/[&\\1]/") << QVariant("a") << QStringList{"[&a]"};
        // The replacement reads \t\n\\\&\% once C++ has done its part. The first two become a tab
        // and a line break and the double backslash becomes one, while a backslash before & or %
        // stays in the text.
        QTest::newRow("escapes") << QStringList{"s/a/\\t\\n\\\\\\&\\%/"} << QVariant("a")
                                 << QStringList{"\t\n\\\\&\\%"};
        // \101 is A and \0 a null character. In \08 the 8 is no octal digit, so a null character
        // and the text 8 come out, and \012 is a line break. The length of 5 is given because a
        // null character would otherwise end the literal early.
        QTest::newRow("octal escapes") << QStringList{"s/a/\\101\\0\\08\\012/"} << QVariant("a")
                                       << QStringList{QStringView(u"A\0\0" "8\n", 5).toString()};
        // \10 is group 10, the j, and not group 1 with a 0 behind it. To get the latter the row
        // writes \g<1>0, which gives a0, and \g<0> is the whole match.
        QTest::newRow("two-digit group and the angle-bracket form")
            << QStringList{"s/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/\\10\\g<1>0\\g<0>/"} << QVariant("abcdefghij")
            << QStringList{"ja0abcdefghij"};
        QTest::newRow("named group") << QStringList{"s/(?<w>b+)/<\\g<w>>/"} << QVariant("abbc")
                                     << QStringList{"a<bb>c"};
        // The group exists in the pattern, so the reference is valid although x was not there to
        // match.
        QTest::newRow("group that took no part is empty") << QStringList{"s/(x)?a/[\\1]/"} << QVariant("a")
                                                          << QStringList{"[]"};
        // The matches are empty before a and before b, then the x itself, then empty before d and
        // at the end. An empty match may thus follow directly on a real one, which gives the two
        // dashes in a row.
        QTest::newRow("empty matches, global") << words("s/x*/-/g") << QVariant("abxd") << QStringList{"-a-b--d-"};
        QTest::newRow("empty match, first only") << words("s/x*/-/") << QVariant("abxd") << QStringList{"-abxd"};
        // A form feed and a carriage return with line feed end lines too, and both come out as a
        // plain line feed when the result is printed.
        QTest::newRow("piped text cut at every line break")
            << words("s/^/>/") << QVariant("a\fb\r\nc") << QStringList{">a\n>b\n>c"};
        QTest::newRow("second -e wins") << words("-e s/a/b/ -e s/a/c/") << QVariant("a") << QStringList{"c"};
        QTest::newRow("joined -e") << words("-es/a/d/") << QVariant("a") << QStringList{"d"};
        QTest::newRow("long expression") << words("--expression=s/a/e/") << QVariant("a") << QStringList{"e"};
        // An -e with no word after it leaves sed without a script, so the first operand serves as
        // one. The next row expects the same of an empty word.
        QTest::newRow("-e last: the operand is the script") << words("s/a/f/ -e") << QVariant("a")
                                                            << QStringList{"f"};
        QTest::newRow("empty -e: the operand is the script") << QStringList{"-e", "", "s/a/g/"} << QVariant("a")
                                                             << QStringList{"g"};
        // A suffix counts only when joined to -i. Standing alone, .bak is the first operand, and
        // without an -e before it that is the script.
        QTest::newRow("suffix as its own word becomes the script")
            << words("-i .bak s/a/b/") << QVariant("a")
            << QStringList{"sed: only substitution (s///) is currently supported. Script: .bak"};
        QTest::newRow("suffix as its own word after a script is a file")
            << words("-e s/a/b/ -i .bak") << none << QStringList{"sed: cannot read .bak: No such file or directory"};
        QTest::newRow("unknown options ignored") << words("-n -- s/a/h/") << QVariant("a") << QStringList{"h"};
        QTest::newRow("in place on piped text prints") << words("-i.bak s/a/i/") << QVariant("a")
                                                       << QStringList{"i"};
        QTest::newRow("files one after another")
            << words("s/o/0/g a.txt b.txt crlf.txt") << none << QStringList{"0ne\ntw0", "f00", "x\ny"};
        QTest::newRow("empty file prints the empty text") << words("s/a/b/ empty.txt") << none << QStringList{""};
        // An operand that fails does not stop the ones after it: b.txt is still edited and
        // printed. A lone dash is looked up as a file name, not taken as piped input.
        QTest::newRow("missing and folder operands")
            << words("s/o/0/ nope dir - b.txt") << none
            << QStringList{"sed: cannot read nope: No such file or directory", "sed: dir: Is a directory",
                           "sed: cannot read -: No such file or directory", "f0o"};
        // An empty file has no line to replace in and prints its empty text without complaint.
        // Neither a.txt nor b.txt holds an a, yet both report the fault, so it does not take a
        // match to find it.
        QTest::newRow("bad replacement in a file")
            << words("s/a/\\1/ empty.txt a.txt b.txt") << none
            << QStringList{"", "sed: error processing a.txt: invalid group reference 1",
                           "sed: error processing b.txt: invalid group reference 1"};
        QTest::newRow("no input at all") << words("s/a/b/") << none << QStringList();
        QTest::newRow("empty piped text") << words("s/a/b/") << QVariant(QString()) << QStringList();
        QTest::newRow("missing script") << words("-i") << QVariant("a") << QStringList{"sed: missing script"};
        QTest::newRow("not a substitution")
            << words("p a.txt") << none
            << QStringList{"sed: only substitution (s///) is currently supported. Script: p"};
        QTest::newRow("just s") << words("s") << none << QStringList{"sed: invalid script"};
        QTest::newRow("too few pieces") << words("s/a") << none
                                        << QStringList{"sed: bad option in substitution expression"};
        QTest::newRow("version") << words("s/a/b/ --help --version") << none
                                 << QStringList{"sed (Quillbarrow Terminal) 0.1.0"};
    }
    void substitutes()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariant, piped);
        QFETCH(QStringList, expected);
        SedCommand sed;
        QCOMPARE(run(sed, m_tree.root(), args, piped), expected);
    }

    void bad_replacement_on_piped_text_escapes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("fault");
        QTest::newRow("group beyond the pattern") << "s/(a)/\\2/" << "invalid group reference 2";
        // Two digits are read as the group number and the 8 is left as text, so the message names
        // 12 and not 128.
        QTest::newRow("two digits run on") << "s/(a)/\\128/" << "invalid group reference 12";
        QTest::newRow("unknown name") << "s/a/\\g<x>/" << "unknown group name 'x'";
        QTest::newRow("bad escape") << "s/a/\\q/" << "bad escape \\q";
        // The script has no closing delimiter, so the replacement runs to the script's end and its
        // last character is a backslash with nothing to protect.
        QTest::newRow("backslash at the end") << "s/a/x\\" << "bad escape (end of replacement)";
        // Octal 377 is 255, the largest value allowed; 400 would be 256.
        QTest::newRow("octal too large") << "s/a/\\400/" << "octal escape value \\400 outside of range 0-0o377";
    }
    void bad_replacement_on_piped_text_escapes()
    {
        QFETCH(QString, script);
        QFETCH(QString, fault);
        SedCommand sed;
        RecordingSession session(m_tree.root());
        session.set_stdin(QStringLiteral("no match"));
        // For piped text the fault leaves execute() as a CommandError, while for a file sed prints
        // it with the file's name and goes on. QFAIL is reached only when nothing was thrown.
        try {
            sed.execute(session, {script});
            QFAIL("no error escaped");
        } catch (const CommandError& error) {
            QCOMPARE(error.text(), fault);
        }
        // The error has to come before any output, so no part of a result may have been captured.
        QVERIFY(session.captured().isEmpty());
    }

    // Whatever shortcut sed takes (passing over lines without the text every
    // match needs, plain text found without the expression, a file read a
    // piece at a time), each line comes out as the expression makes it on
    // its own, from a file, from piped text and in place.
    void substitutes_each_line_as_the_expression_does_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("flags");
        // Lines with every kind of line break, the text "ab" cut by one, a
        // final line without a break.
        const QString lines = QString::fromUtf8("ab\nxa\nb a\r\ncaf\xc3\xa9 ab\rbab\x0c\xc2\x85" "ab\xe2\x80\xa8\n\nA b");
        QTest::addColumn<QString>("text");
        // The long text repeats the sample 3000 times. The one-line text has 90000 characters
        // before its first break, so that line has to be put together from several pieces.
        const QList<std::pair<const char*, QString>> texts{
            {"short", lines},
            // Many pieces, a line break at each of their ends.
            {"long", (lines + QLatin1Char('\n')).repeated(3000) + QStringLiteral("ab")},
            {"one line longer than a piece", QStringLiteral("b a").repeated(30000) + QStringLiteral("\r\nab\n")},
        };
        // The list mixes plain text, text that is needed behind an optional part (x?a), patterns
        // that can match an empty line (ab|^$ and x*), and \n, which matches nowhere because a
        // line is handed over without its break.
        const QList<std::pair<const char*, const char*>> cases{
            {"ab", "g"}, {"a", ""}, {"b a", "g"}, {"\xc3\xa9 a", "g"}, {"ab", "gI"}, {"A", "g"}, {"b$", "g"},
            {"^b", ""}, {"\\bab", "g"}, {"x?a", "g"}, {"a\\s*b", "g"}, {"ab|^$", "g"}, {"x*", "g"}, {"\\n", "g"},
        };
        for (const auto& [text_name, text] : texts) {
            for (const auto& [pattern, flags] : cases)
                QTest::addRow("%s, s/%s/.../%s", text_name, pattern, flags) << QString::fromUtf8(pattern) << flags << text;
        }
    }
    void substitutes_each_line_as_the_expression_does()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, flags);
        QFETCH(QString, text);
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (flags.contains(QLatin1Char('I')))
            options |= QRegularExpression::CaseInsensitiveOption;
        const QRegularExpression regex(pattern, options);
        const bool global = flags.contains(QLatin1Char('g'));
        // \g<0> is the whole match, so sed itself writes the same brackets that bracket_matches()
        // puts around each match.
        const QString script = QStringLiteral("s/") + pattern + QStringLiteral("/[\\g<0>]/") + flags;

        TempTree tree{{{"f.txt", text.toUtf8()}}};
        // One SedCommand object serves all the runs below, so nothing of one run may carry over
        // into the next.
        SedCommand sed;
        const QString joined = bracket_matches(text, regex, global, false);
        QCOMPARE(run(sed, tree.root(), {script, "f.txt"}), QStringList{joined});
        QCOMPARE(run(sed, tree.root(), {script}, text), QStringList{joined});
        // Editing in place prints nothing. The file then keeps each line's own break, which is why
        // the next check asks bracket_matches() to keep them while the printed results are joined.
        QCOMPARE(run(sed, tree.root(), {"-i", script, "f.txt"}), QStringList());
        QCOMPARE(tree.read_file("f.txt"), bracket_matches(text, regex, global, true).toUtf8());
        QCOMPARE(tree.listing(), QStringList{"f.txt"});
    }

    void bad_pattern_reads_nothing()
    {
        SedCommand sed;
        // A backslash does not protect the delimiter: the pattern ends in one.
        const QStringList out = run(sed, m_tree.root(), {"-i", "s/a\\/b/x/", "a.txt"});
        QCOMPARE(out.size(), 1);
        // The prefix is 20 characters long, so more than 25 means that a reason follows; the
        // wording of that reason is left open.
        QVERIFY2(out.first().startsWith("sed: invalid regex: ") && out.first().size() > 25, qPrintable(out.first()));
        QCOMPARE(m_tree.read_file("a.txt"), QByteArray("one\ntwo\n"));
    }

    void in_place_keeps_every_line_end_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("lf with final end") << QByteArray("a\nb a\n") << QByteArray("A\nb A\n");
        QTest::newRow("crlf without final end") << QByteArray("a\r\na") << QByteArray("A\r\nA");
        // A lone carriage return, a form feed and U+2028 each end a line and come back unchanged.
        // The literals are split because an a right after a hex escape would be read as one more
        // hex digit.
        QTest::newRow("mixed ends and other separators")
            << QByteArray("a\rb\r\na\x0c" "a\xe2\x80\xa8" "a\n\n") << QByteArray("A\rb\r\nA\x0c" "A\xe2\x80\xa8" "A\n\n");
        // The mark's three bytes have to come back in front of the changed text.
        QTest::newRow("bom kept") << QByteArray("\xEF\xBB\xBF" "a") << QByteArray("\xEF\xBB\xBF" "A");
        // There is no line to edit, so not even a line break may be added.
        QTest::newRow("empty file stays empty") << QByteArray() << QByteArray();
    }
    void in_place_keeps_every_line_end()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        TempTree tree{{{"f.txt", before}}};
        SedCommand sed;
        QCOMPARE(run(sed, tree.root(), words("-i s/a/A/g f.txt")), QStringList());
        QCOMPARE(tree.read_file("f.txt"), after);
        QCOMPARE(tree.listing(), QStringList{"f.txt"});
    }

    void in_place_backup_is_a_full_copy_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("backup");
        QTest::newRow("suffix joined to -i") << "-i.bak" << "f.txt.bak";
        QTest::newRow("suffix after --in-place=") << "--in-place=~" << "f.txt~";
        QTest::newRow("--in-place= without suffix") << "--in-place=" << "";
        QTest::newRow("--in-place") << "--in-place" << "";
        QTest::newRow("-i") << "-i" << "";
    }
    void in_place_backup_is_a_full_copy()
    {
        QFETCH(QString, option);
        QFETCH(QString, backup);
        // A backup from earlier is already there. With -i.bak it must be replaced by the text
        // before this edit; in the other rows it must keep its old text.
        TempTree tree{{{"f.txt", "a\r\nb\n"}, {"f.txt.bak", "old backup"}}};
        const QString path = tree.path("f.txt");
        const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadGroup;
        // Qt adds the bits of the user running the test; only the file's own count.
        const QFileDevice::Permissions mode_bits(0x7077);
        QVERIFY(QFile::setPermissions(path, permissions));
        // Three days back, so a backup stamped with the time of the run cannot pass for one that
        // kept the file's time.
        const QDateTime stamp = QDateTime::currentDateTime().addDays(-3);
        {
            // setFileTime() works on an open file; the block closes it again before sed starts.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }

        SedCommand sed;
        QCOMPARE(run(sed, tree.root(), {option, "s/b/B/", "f.txt"}), QStringList());
        QCOMPARE(tree.read_file("f.txt"), QByteArray("a\r\nB\n"));
        QCOMPARE(QFile::permissions(path) & mode_bits, permissions);
        if (backup.isEmpty()) {
            QCOMPARE(tree.read_file("f.txt.bak"), QByteArray("old backup"));
            return;
        }
        QCOMPARE(tree.read_file(backup), QByteArray("a\r\nb\n"));
        const QFileInfo copy(tree.path(backup));
        QCOMPARE(copy.permissions() & mode_bits, permissions);
        // Only the backup has to carry the old time. The edited file's time is not looked at.
        QCOMPARE(copy.lastModified(), stamp);
    }

    void in_place_keeps_mode_and_owner_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::newRow("read-only, edited by root") << 0444u;
        QTest::newRow("set-group-ID script") << 02755u;
    }
    void in_place_keeps_mode_and_owner()
    {
        QFETCH(uint, mode);
        const bool root = ::geteuid() == 0;
        if (!(mode & 0200) && !root)
            QSKIP("only root may edit a file its owner may not write");
        TempTree tree{{{"f.txt", "a\n"}}};
        const QByteArray path = QFile::encodeName(tree.path("f.txt"));
        // Root edits another user's file, which stays theirs.
        if (root)
            QCOMPARE(::chown(path.constData(), 4321, 4322), 0);
        // The mode is set after chown(), because a change of owner can clear the set-group-ID bit.
        // In the other order 02755 might be gone before sed starts.
        QCOMPARE(::chmod(path.constData(), mode), 0);
        struct stat before {};
        QCOMPARE(::stat(path.constData(), &before), 0);

        SedCommand sed;
        QCOMPARE(run(sed, tree.root(), words("-i s/a/b/ f.txt")), QStringList());
        QCOMPARE(tree.read_file("f.txt"), QByteArray("b\n"));
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        // The mask 07777 takes in the set-ID and sticky bits besides the nine ordinary ones, so a
        // lost set-group-ID bit fails here.
        QCOMPARE(after.st_mode & 07777, mode);
        // Compared with the status read before the edit and not with 4321, since without root the
        // file belongs to whoever runs the test.
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
    }

    void in_place_refuses_what_it_cannot_write_back()
    {
        // The byte e9 followed by a blank is not valid UTF-8, so that text could not go back byte
        // for byte. For ok.txt the text is fine, but a folder stands where its backup should go.
        TempTree tree{{{"latin1.txt", "caf\xe9 a\n"}, {"ok.txt", "a"}, {"ok.txt.bak/", ""}}};
        SedCommand sed;
        const QStringList out = run(sed, tree.root(), words("-i.bak s/a/A/ latin1.txt ok.txt"));
        QCOMPARE(out.size(), 2);
        // The prefixes are 34 and 30 characters long, so both messages must go on with a reason
        // after the file's name.
        QVERIFY2(out.at(0).startsWith("sed: error processing latin1.txt: ") && out.at(0).size() > 36,
                 qPrintable(out.at(0)));
        QVERIFY2(out.at(1).startsWith("sed: error processing ok.txt: ") && out.at(1).size() > 32,
                 qPrintable(out.at(1)));
        QCOMPARE(tree.read_file("latin1.txt"), QByteArray("caf\xe9 a\n"));
        // With a suffix given, no backup means no edit: the file keeps its a although it could
        // have been written.
        QCOMPARE(tree.read_file("ok.txt"), QByteArray("a"));
        QCOMPARE(tree.listing(), (QStringList{"latin1.txt", "ok.txt", "ok.txt.bak/"}));
    }

    // A failed write, or a failed close of the new text or of the backup,
    // leaves the file whole and nothing beside it, and says why.
    void in_place_failed_write_leaves_the_file_whole_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        const QString full = WriteEndFailure::DISK_FULL;
        const QString close = WriteEndFailure::CLOSE_FAILS;
        // Each a is doubled, so the 201 bytes of the file would become 401. The 300 given to
        // WriteEndFailure lies between the two.
        QTest::newRow("the write fails") << "-i s/a/aa/g f.txt" << full << WriteEndFailure::reason(full);
        QTest::newRow("the close fails") << "-i s/a/aa/g f.txt" << close << WriteEndFailure::reason(close);
        // The same failure met while the backup is made carries the backup's name in front of the
        // reason.
        QTest::newRow("the backup's close fails")
            << "-i.bak s/a/aa/g f.txt" << close << "cannot write backup f.txt.bak: " + WriteEndFailure::reason(close);
    }

    void in_place_failed_write_leaves_the_file_whole()
    {
        QFETCH(QString, line);
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        const QByteArray before = QByteArray(200, 'a') + '\n';
        TempTree tree{{{"f.txt", before}}};
        SedCommand sed;
        QStringList out;
        {
            // The object lives only in this block, so it is gone before the test reads the file
            // and lists the folder.
            const WriteEndFailure failing(failure, 300, tree.root() + "/");
            out = run(sed, tree.root(), words(line));
        }
        QCOMPARE(out, QStringList{"sed: error processing f.txt: " + reason});
        QCOMPARE(tree.read_file("f.txt"), before);
        QCOMPARE(tree.listing(), QStringList{"f.txt"});
    }

    // The edited file keeps its ACL, its attributes and its mode, as does
    // a backup of it; a file mounted on its own name, which no replacement
    // can take, is written in place.
    void in_place_keeps_what_the_file_carries_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("bind_mounted");
        QTest::newRow("-i") << "-i" << false;
        QTest::newRow("-i with a backup") << "-i.bak" << false;
        QTest::newRow("-i on a bind-mounted file") << "-i" << true;
    }
    void in_place_keeps_what_the_file_carries()
    {
        QFETCH(QString, option);
        QFETCH(bool, bind_mounted);
        TempTree tree{{{"work/f.txt", "a\n"}, {"mounted.txt", "a\n"}}};
        // In the mounted row mounted.txt is the real file and work/f.txt only the place it is
        // mounted on. It lies outside work, so it does not turn up in the list of names at the
        // end.
        CarriedFile carried(tree.path(bind_mounted ? "mounted.txt" : "work/f.txt"),
                            bind_mounted ? tree.path("work/f.txt") : QString());
        // The helper gives a reason when the set-up cannot be used here, and the row is then
        // skipped with it.
        if (carried.unusable())
            QSKIP(qPrintable(*carried.unusable()));
        QVERIFY(carried.has_acl());

        SedCommand sed;
        QCOMPARE(run(sed, tree.path("work"), {option, "s/a/b/", "f.txt"}), QStringList());
        QCOMPARE(tree.read_file("work/f.txt"), QByteArray("b\n"));
        QVERIFY(carried.carried_by(tree.path("work/f.txt")));
        QStringList names{"f.txt"};
        if (option != QLatin1String("-i")) {
            QCOMPARE(tree.read_file("work/f.txt.bak"), QByteArray("a\n"));
            QVERIFY(carried.carried_by(tree.path("work/f.txt.bak")));
            names.append("f.txt.bak");
        }
        // Once the mount is gone, mounted.txt has to show the new text: the edit went into the
        // mounted file itself and not into a new one.
        carried.unmount();
        if (bind_mounted)
            QCOMPARE(tree.read_file("mounted.txt"), QByteArray("b\n"));
        QCOMPARE(names_in(tree.path("work")), names);
    }

    // While the new text is written, nothing stands beside the file: what
    // a kill then leaves is the file as it was. Where the file system cannot
    // make a file without a name, a hidden temporary one stands there
    // meanwhile.
    void in_place_leaves_nothing_beside_the_file_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("file without a name") << true;
        QTest::newRow("file system without unnamed files") << false;
    }
    void in_place_leaves_nothing_beside_the_file()
    {
        QFETCH(bool, unnamed);
        TempTree tree{{{"f.txt", "a\n"}}};
        SedCommand sed;
        // Declared outside the block, since the ListingWhileWriting object is gone by the time the
        // names are compared.
        std::optional<QStringList> halfway;
        {
            const ListingWhileWriting listing(tree.root(), unnamed ? ListingWhileWriting::UnnamedFiles::Made
                                                                   : ListingWhileWriting::UnnamedFiles::NotMade);
            QCOMPARE(run(sed, tree.root(), words("-i s/a/b/ f.txt")), QStringList());
            halfway = listing.names();
        }
        QVERIFY(halfway);
        if (unnamed) {
            QCOMPARE(*halfway, QStringList{"f.txt"});
        } else {
            // The edited file and one hidden file stand there meanwhile. Only the start of the
            // hidden name is fixed; what follows the dash is left open.
            QCOMPARE(halfway->size(), 2);
            QVERIFY2(halfway->first().startsWith(".f.txt.part-"), qPrintable(halfway->join(' ')));
        }
        QCOMPARE(tree.read_file("f.txt"), QByteArray("b\n"));
        // Whatever stood there during the write must be gone after it, in both rows.
        QCOMPARE(names_in(tree.root()), QStringList{"f.txt"});
    }

    // A link given as the operand stays a link, and the file it names gets the new text. Putting a
    // new file at the link's name would leave real.txt unchanged.
    void in_place_writes_through_a_link()
    {
        TempTree tree{{{"real.txt", "a\n"}}};
        QVERIFY(QFile::link(tree.path("real.txt"), tree.path("link.txt")));
        SedCommand sed;
        QCOMPARE(run(sed, tree.root(), words("-i s/a/b/ link.txt")), QStringList());
        QVERIFY(QFileInfo(tree.path("link.txt")).isSymLink());
        QCOMPARE(tree.read_file("real.txt"), QByteArray("b\n"));
    }

    // Another user swaps the file for a link after sed has read it: the
    // file the link names (root's, or the editing user's own private key)
    // is never written, and the edit is refused.
    void in_place_refuses_a_file_swapped_after_reading_data()
    {
        QTest::addColumn<bool>("as_user");
        QTest::newRow("root edits another user's file") << false;
        QTest::newRow("a user edits another user's file") << true;
    }
    void in_place_refuses_a_file_swapped_after_reading()
    {
        QFETCH(bool, as_user);
        const bool root = ::geteuid() == 0;
        // Stays null in the first row, where sed runs with the rights of the test itself.
        const TestUser* user = nullptr;
        if (as_user) {
            user = &m_users[0];
            REQUIRE_TEST_USER(*user);
        }
        TempTree tree{{{"shared/f.txt", "a\n"}, {"private/key", "secret\n"}}};
        // Others must be able to pass through the tree's root. The shared folder is open to all
        // but sticky, and f.txt may be written by everyone, so the edit would succeed if nothing
        // were swapped.
        set_mode(tree.root(), 0755);
        set_mode(tree.path("shared"), 01777);
        set_mode(tree.path("shared/f.txt"), 0666);
        set_mode(tree.path("private"), 0700);
        set_mode(tree.path("private/key"), 0600);
        // A bare number will do for chown(); no account with this ID has to exist.
        const uid_t intruder = 4321;
        if (root)
            QCOMPARE(::chown(QFile::encodeName(tree.path("shared/f.txt")).constData(), intruder, intruder), 0);
        // The key is given to the editing user, who could therefore write it. Permissions alone
        // would not stop a write through the link in this row.
        if (user) {
            user->give(tree.path("private"));
            user->give(tree.path("private/key"));
        }
        // The intruder's move, done with root's rights whoever edits.
        const ScopedSaveHook swap([&] {
            // When the effective ID differs from the real one, sed is acting as the user, and
            // seteuid(0) takes root's rights back for the swap. The ID is kept so that it can be
            // set again at the end.
            const uid_t acting = ::geteuid();
            QVERIFY(acting == ::getuid() || ::seteuid(0) == 0);
            // The file is moved aside and not deleted, so the test can check later that nothing
            // was written to it either.
            QCOMPARE(::rename(QFile::encodeName(tree.path("shared/f.txt")).constData(),
                              QFile::encodeName(tree.path("shared/moved.txt")).constData()),
                     0);
            QVERIFY(QFile::link(tree.path("private/key"), tree.path("shared/f.txt")));
            // lchown() gives away the link itself; chown() would follow it and change the owner of
            // the key.
            if (root)
                QCOMPARE(::lchown(QFile::encodeName(tree.path("shared/f.txt")).constData(), intruder, intruder), 0);
            // The user's rights must be back before sed goes on, or the rest of the edit would run
            // as root and show nothing about a user's edit.
            QVERIFY(acting == ::geteuid() || ::seteuid(acting) == 0);
        });

        // Filled only in the row with a user. It is reset right after the run, so that the checks
        // can read the private folder with the test's own rights.
        std::optional<ActingAs> acting;
        if (user)
            acting.emplace(*user);
        SedCommand sed;
        const QStringList out = run(sed, tree.path("shared"), words("-i s/a/b/ f.txt"));
        acting.reset();
        QCOMPARE(out, QStringList{"sed: error processing f.txt: file changed while editing"});
        QCOMPARE(tree.read_file("private/key"), QByteArray("secret\n"));
        QCOMPARE(link_status_of(tree.path("private/key")).st_mode & 07777, 0600u);
        QCOMPARE(tree.read_file("shared/moved.txt"), QByteArray("a\n"));
        QCOMPARE(names_in(tree.path("shared")), (QStringList{"f.txt", "moved.txt"}));
    }

    // Another user's link at the backup's name: the link itself is replaced
    // or, where the sticky bit keeps it, the edit is refused; the file it
    // points to is never written and never given another mode.
    void backup_never_writes_through_a_planted_link_data()
    {
        QTest::addColumn<uint>("folder_mode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QByteArray>("notes_after");
        // In a sticky folder an entry can be replaced only by its owner, the folder's owner or
        // root. The editing user is none of these for the link, so no backup can be made and
        // notes.txt must keep alpha.
        QTest::newRow("sticky shared folder keeps the link: refused")
            << 01777u << "sed: error processing notes.txt: cannot write backup notes.txt.bak: Operation not permitted"
            << QByteArray("alpha\n");
        // Without the sticky bit, the right to write in the folder is enough to put a new file in
        // the link's place, and the edit goes through.
        QTest::newRow("shared folder: the link is replaced") << 0777u << "" << QByteArray("beta\n");
    }
    void backup_never_writes_through_a_planted_link()
    {
        QFETCH(uint, folder_mode);
        QFETCH(QString, output);
        QFETCH(QByteArray, notes_after);
        const TestUser& owner = m_users[0];
        REQUIRE_TEST_USER(owner);
        const TestUser& intruder = m_users[1];
        REQUIRE_TEST_USER(intruder);
        TempTree tree{{{"shared/notes.txt", "alpha\n"}, {"home/id_key", "secret\n"}}};
        set_mode(tree.root(), 0755);
        set_mode(tree.path("shared"), folder_mode);
        set_mode(tree.path("home"), 0700);
        set_mode(tree.path("home/id_key"), 0600);
        // The shared folder is not in this list: as its owner the user would be allowed to replace
        // the link in spite of the sticky bit.
        for (const char* mine : {"home", "home/id_key", "shared/notes.txt"})
            owner.give(tree.path(mine));
        QVERIFY(QFile::link(tree.path("home/id_key"), tree.path("shared/notes.txt.bak")));
        intruder.give(tree.path("shared/notes.txt.bak"));

        QCOMPARE(termrun_output_as(owner, tree.path("home/session"), tree.path("shared"),
                                   {"sed -i.bak s/alpha/beta/ notes.txt"})
                     .trimmed(),
                 output);
        QCOMPARE(tree.read_file("home/id_key"), QByteArray("secret\n"));
        QCOMPARE(link_status_of(tree.path("home/id_key")).st_mode & 07777, 0600u);
        QCOMPARE(tree.read_file("shared/notes.txt"), notes_after);
        QCOMPARE(names_in(tree.path("shared")), (QStringList{"notes.txt", "notes.txt.bak"}));
        // The status must be that of the name itself and not of what a link leads to, or the two
        // outcomes below could not be told apart.
        const struct stat backup = link_status_of(tree.path("shared/notes.txt.bak"));
        if (!output.isEmpty()) {
            QVERIFY(S_ISLNK(backup.st_mode));
            return;
        }
        QVERIFY(S_ISREG(backup.st_mode));
        // The backup is a new file of the editing user's, so nothing of the intruder's ownership
        // may be left at that name.
        QCOMPARE(backup.st_uid, owner.uid());
        QCOMPARE(tree.read_file("shared/notes.txt.bak"), QByteArray("alpha\n"));
    }

    void backup_keeps_the_owner_or_loses_set_id_bits_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::newRow("set-user-ID program") << 04755u;
        QTest::newRow("set-group-ID program") << 02755u;
        QTest::newRow("both, not for others") << 06750u;
    }
    void backup_keeps_the_owner_or_loses_set_id_bits()
    {
        QFETCH(uint, mode);
        if (::geteuid() != 0)
            QSKIP("only root can back up a file of another user it may not otherwise write");
        TempTree tree{{{"prog", "a\n"}}};
        const QByteArray path = QFile::encodeName(tree.path("prog"));
        QCOMPARE(::chown(path.constData(), 4321, 4322), 0);
        // Set last, because chown() can clear the very bits this test is about.
        set_mode(tree.path("prog"), mode);

        SedCommand sed;
        QCOMPARE(run(sed, tree.root(), words("-i.bak s/a/b/ prog")), QStringList());
        QCOMPARE(tree.read_file("prog"), QByteArray("b\n"));
        QCOMPARE(tree.read_file("prog.bak"), QByteArray("a\n"));
        const struct stat backup = link_status_of(tree.path("prog.bak"));
        // A set-ID program runs with the rights of its file's owner or group. A copy that kept the
        // bits under a changed owner would pass on rights the original never gave, root's in this
        // run, so either both IDs are kept or both bits are gone.
        const bool owner_kept = backup.st_uid == 4321 && backup.st_gid == 4322;
        QVERIFY2(owner_kept || (backup.st_mode & 06000) == 0,
                 qPrintable(QString::asprintf("%u:%u %o", backup.st_uid, backup.st_gid, backup.st_mode & 07777)));
        // The ordinary bits must match in either case: 06750 has to leave 0750.
        QCOMPARE(backup.st_mode & 0777, mode & 0777);
    }

    // The backup is made only once the file itself is known to be
    // writable, so an edit refused for the file leaves no backup behind.
    void refused_edit_leaves_no_backup_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("output");
        QTest::newRow("device node") << "dev" << "sed: error processing dev: Not a regular file";
        QTest::newRow("named pipe") << "fifo" << "sed: error processing fifo: Not a regular file";
        QTest::newRow("another user's file") << "root.txt" << "sed: error processing root.txt: Permission denied";
        // The file itself is the user's own; only its folder keeps the backup from being made, so
        // the message names the backup.
        QTest::newRow("own file, backup in a folder the user may not write")
            << "locked/own.txt" << "sed: error processing locked/own.txt: cannot write backup locked/own.txt.bak: "
                                   "Permission denied";
    }
    void refused_edit_leaves_no_backup()
    {
        QFETCH(QString, target);
        QFETCH(QString, output);
        const TestUser& user = m_users[0];
        REQUIRE_TEST_USER(user);
        TempTree tree{{{"work/root.txt", "a\n"}, {"work/locked/own.txt", "a\n"}}};
        set_mode(tree.root(), 0755);
        // The user gets work and locked/own.txt, but neither root.txt nor the locked folder. The
        // first is refused for the file, the second for the folder.
        user.give(tree.path("work"));
        user.give(tree.path("work/locked/own.txt"));
        QCOMPARE(::mknod(QFile::encodeName(tree.path("work/dev")).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        // Opening a pipe for reading normally waits until someone writes to it, so sed has to see
        // what kind of file this is without getting stuck.
        QCOMPARE(::mkfifo(QFile::encodeName(tree.path("work/fifo")).constData(), 0666), 0);
        // Only names under work are kept: the run is also given a home folder in this tree, and
        // anything made there would look like a change.
        auto work_listing = [&tree] {
            QStringList entries = tree.listing();
            entries.removeIf([](const QString& entry) { return !entry.startsWith(QLatin1String("work/")); });
            return entries;
        };
        const QStringList before = work_listing();

        QCOMPARE(termrun_output_as(user, tree.path("home"), tree.path("work"), {"sed -i.bak s/a/b/ " + target})
                     .trimmed(),
                 output);
        QCOMPARE(work_listing(), before);
        QCOMPARE(tree.read_file("work/root.txt"), QByteArray("a\n"));
        QCOMPARE(tree.read_file("work/locked/own.txt"), QByteArray("a\n"));
    }

    // Where no replacement file can be made (a folder the user may not
    // write) or it cannot keep the file's owner (a group the user is not
    // in), a file the user may write is rewritten in place.
    void in_place_where_no_replacement_can_be_made_data() { UnreplaceableFile::add_rows(); }
    void in_place_where_no_replacement_can_be_made()
    {
        const UnreplaceableFile file(m_users);
        REQUIRE_TEST_USER(file);
        const TestUser& user = file.user();
        TempTree tree{{{"work/f.txt", "a\r\nb a\n"}}};
        file.arrange(tree, "work/f.txt");

        QCOMPARE(termrun_output_as(user, tree.path("home"), tree.path("work"), {"sed -i s/a/A/g f.txt"}).trimmed(),
                 QString());
        QCOMPARE(tree.read_file("work/f.txt"), QByteArray("A\r\nb A\n"));
        // Owner, group and all mode bits must still be as arranged, which shows that the file kept
        // its identity while its text changed.
        const struct stat after = link_status_of(tree.path("work/f.txt"));
        QCOMPARE(after.st_uid, user.uid());
        QCOMPARE(after.st_gid, file.group());
        QCOMPARE(after.st_mode & 07777, file.mode());
        QCOMPARE(names_in(tree.path("work")), QStringList{"f.txt"});
    }

    void help_text()
    {
        SedCommand sed;
        // The version stands here and in the row for --version in substitutes_data(), so both have
        // to change together.
        QCOMPARE(sed.description, QStringLiteral("Stream editor for filtering and transforming text (v0.1.0)"));
        // --help is answered even after a valid script, as one text with no line break at its end.
        QCOMPARE(run(sed, m_tree.root(), words("s/a/b/ --help")),
                 QStringList{"Usage: sed [OPTION]... [script] [input_file]...\n"
                             "Stream editor for filtering and transforming text\n\nOptions:\n"
                             "  -i[SUFFIX], --in-place[=SUFFIX]\n"
                             "                 edit files in place (makes backup if SUFFIX supplied)\n"
                             "  -e script, --expression=script\n"
                             "                 add the script to the commands to be executed\n"
                             "  --version      output version information and exit\n"
                             "  --help         display this help and exit"});
    }
};

DIRSCOPE_TEST_MAIN(TestSed)
#include "tst_sed.moc"
