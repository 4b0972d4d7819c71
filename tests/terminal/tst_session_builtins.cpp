/*
 * Drives whole terminal sessions through their command lines and compares the text they leave on
 * the screen with the text expected. Most cases build a fresh session, register extra commands on
 * it, feed it lines and read back the output, while a few look at the session's maps, signals or
 * registry directly. Larger groups are tables: a slot ending in _data fills rows, and Qt Test
 * calls the slot of the same name once per row. Extra commands have to be registered before the
 * lines that use them run, and scripts need their files written first.
 */
#include "common/log.h"
#include "log_capture.h"
#include "session_helpers.h"
#include "temp_tree.h"
#include "terminal/ansi_renderer.h"
#include "terminal/commands/env.h"
#include "terminal/plugin_manager.h"
#include "terminal/script_command.h"
#include "terminal/session/terminal_session.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextEdit>

#include <stdexcept>

namespace {

// Empties the session's own variable map, so that an `env` or `export` listing holds just what the
// test's lines set, whatever the machine running the test has defined.
void clear_test_env(TerminalSession& session)
{
    session.env().clear();
}

// `texts` as a capture joins what commands print: each begins a line of its
// own unless the one before ended its line.
QString lines_of(const QStringList& texts)
{
    // Traced on {"one\n", "one\n", "end"}: each text already ends its line, so nothing is inserted
    // and the result is "one\none\nend". With {"a", "a", "end"} two line feeds are added, giving
    // "a\na\nend".
    QString joined;
    for (const QString& text : texts) {
        // An empty text adds no separator, so a command that prints nothing leaves no blank line:
        // {"", "", "end"} gives just "end".
        if (!joined.isEmpty() && !joined.endsWith(QLatin1Char('\n')) && !text.isEmpty())
            joined += QLatin1Char('\n');
        joined += text;
    }
    return joined;
}

// Removes colour sequences from captured text so that it can be compared with plain text. The
// argument is copied first because remove() edits the string it is called on.
QString without_colours(const QString& text)
{
    // Matches ESC, an opening bracket, digits and semicolons, then `m`. Escape sequences with
    // another final letter stay in the text and would make a comparison fail.
    static const QRegularExpression sgr(QStringLiteral("\x1b\\[[0-9;]*m"));
    return QString(text).remove(sgr);
}

} // namespace

// State set by one case, such as aliases or variables, cannot reach the next, since sessions and
// temporary trees are locals of the slots. For a table this holds per row as well.
class TestSessionBuiltins : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builtins_are_registered_in_their_order()
    {
        TerminalSession session(nullptr);
        QStringList names;
        // The registry's listing order is what is under test, so names are collected as they come
        // and not sorted.
        for (const Command* command : session.registry().list_commands())
            names.append(command->name);
        // The session built-ins keep their relative order among the others.
        const QStringList ours = {"clear", "help",  "alias", "unalias", "venv",  "source",
                                  ".",     "tab",   "theme", "export",  "unset", "env"};
        // Filtering by the expected names lets other commands stand anywhere in between; a
        // missing, repeated or swapped built-in still makes the lists differ.
        QStringList seen;
        for (const QString& name : names) {
            if (ours.contains(name))
                seen.append(name);
        }
        QCOMPARE(seen, ours);
        QCOMPARE(session.registry().get_command("ssh"), nullptr);
        QCOMPARE(session.registry().get_command("ping"), nullptr);

        // Two sessions must not hand out the same command object for one name, hence the
        // comparison of pointers and not of names.
        TerminalSession other(nullptr);
        QVERIFY(other.registry().get_command("help") != session.registry().get_command("help"));
    }

    void plugin_commands_follow_and_replace_builtins()
    {
        PluginManager plugins(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"), terminal::THEMES());
        // The throwing plug-in comes first on purpose: the one after it must still get its command
        // registered, and the exception must not escape the session's constructor.
        plugins.command_plugins.append({QStringLiteral("bad.py"),
                                        [](CommandRegistry&) { throw std::runtime_error("no module named x"); },
                                        QStringLiteral("loaded")});
        plugins.command_plugins.append(
            {QStringLiteral("good.py"),
             [](CommandRegistry& registry) {
                 // Registers under a name that a built-in already has. The later registration has
                 // to win, which the checks below see through the count, the output and the help
                 // text.
                 registry.register_command(std::make_shared<ScriptedCommand>(
                     QStringLiteral("env"), [](CommandSession& s, const QStringList&) { s.print_output("plugin env"); },
                     QStringLiteral("Plug-in env")));
             },
             QStringLiteral("loaded")});
        // Has to exist before the session is built, because plug-in commands are registered, and
        // the error is logged, during construction.
        LogCapture log;
        TerminalSession session(&plugins);
        QCOMPARE(log.count(QStringLiteral("ERROR: Error registering plugin commands: no module named x")), 1);
        // A session without plug-ins gives the reference count. Equal sizes show that the
        // plug-in's `env` took the place of the built-in and was not added beside it.
        const int before = static_cast<int>(TerminalSession(nullptr).registry().list_commands().size());
        QCOMPARE(session.registry().list_commands().size(), before);
        QCOMPARE(run_lines(session, {QStringLiteral("env")}), QStringLiteral("plugin env"));
        const QString help = run_lines(session, {QStringLiteral("help")});
        // The first count proves that a single row for `env` is left, the second that this row
        // carries the plug-in's description.
        QCOMPARE(help.count(QStringLiteral("  env ")), 1);
        QCOMPARE(help.count(ansi::expand_tabs(QStringLiteral("  env\t\tPlug-in env\n"))), 1);
    }

    void help_lists_every_command_by_name()
    {
        TerminalSession session(nullptr);
        const QString screen = run_lines(session, {QStringLiteral("help me please")});
        // Builds one expected row of the help listing. The tabs go through the same expansion as
        // text shown on screen, so the widths need not be spelled out here.
        auto line = [](const char* name, const char* description) {
            return ansi::expand_tabs(QStringLiteral("  ") + QString::fromLatin1(name) + QStringLiteral("\t\t")
                                     + QString::fromLatin1(description) + QLatin1Char('\n'));
        };
        // `.` sorts ahead of the letters, so its row must directly follow the heading. The words
        // after `help` in the typed line change nothing.
        QVERIFY(screen.startsWith("Available commands:\n"
                                  + line(".", "Execute commands from a file in the current shell")));
        QVERIFY(screen.indexOf(line("alias", "Define or display aliases"))
                < screen.indexOf(line("clear", "Clear the terminal screen")));
        QVERIFY(screen.contains(line("unalias", "Remove alias definitions")));
        QVERIFY(screen.contains(line("export", "Set environment variables (v0.1.0)")));
        QVERIFY(screen.indexOf(line("unset", "Unset environment variables (v0.1.0)"))
                < screen.indexOf(line("venv", "Manage virtual environments")));
        QVERIFY(screen.endsWith(QLatin1Char('\n')));
    }

    // Clearing affects the screen alone: the alias inserted beforehand must survive, and words
    // after `clear` are ignored.
    void clear_empties_the_screen()
    {
        TerminalSession session(nullptr);
        session.aliases().insert("a", "b");
        session.execute_command_line(QStringLiteral("clear with words"));
        QCOMPARE(session.output_area->document()->toPlainText(), QString());
        QCOMPARE(session.aliases().size(), 1);
    }

    // Each row lists lines that run one after another in the same session, then the joined output
    // of them all. Commands that succeed silently, like most definitions here, contribute nothing
    // to the expected text.
    void builtins_answer_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");

        // alias and unalias
        QTest::newRow("alias quoted value") << QStringList{"alias ll='ls -la'", "alias"} << "alias ll='ls -la'";
        QTest::newRow("alias double quotes") << QStringList{"alias ll=\"ls -la\"", "alias ll"} << "alias ll='ls -la'";
        QTest::newRow("alias blanks around equals") << QStringList{"alias la = 'ls -a'", "alias la"}
                                                    << "alias la='ls -a'";
        QTest::newRow("alias unquoted value") << QStringList{"alias g=git status", "alias g"} << "alias g='git status'";
        // Words are split at blanks and joined again with one space, so the run of spaces
        // collapses. The next row quotes the whole word, which then reaches the command in one
        // piece and keeps its spaces.
        QTest::newRow("alias blanks collapse") << QStringList{"alias x='ls    -l'", "alias x"} << "alias x='ls -l'";
        QTest::newRow("alias one quoted word keeps blanks") << QStringList{"alias 'x=ls    -l'", "alias x"}
                                                            << "alias x='ls    -l'";
        // One alias results, not two: everything after the first equals sign is the value, and
        // just the outermost quotes come off. The value is x' b='y, which the listing wraps in
        // quotes again.
        QTest::newRow("alias defines one") << QStringList{"alias a='x' b='y'", "alias"} << "alias a='x' b='y'";
        // The quotes keep the pipe inside the definition. It takes effect when `p` runs, so the
        // output of `say hi` goes through `show`.
        QTest::newRow("alias with pipe") << QStringList{"alias 'p=say hi | show'", "p"} << "hi";
        QTest::newRow("alias empty value") << QStringList{"alias e=", "alias"} << "alias e=''";
        QTest::newRow("alias empty name") << QStringList{"alias =ls", "alias"} << "alias ='ls'";
        // Redefining an alias keeps its place in the listing, so `a` stays ahead of `b`. In the
        // next row `a` is removed first and therefore comes back at the end.
        QTest::newRow("alias order") << QStringList{"alias a=1", "alias b=2", "alias a=3", "alias"}
                                     << "alias a='3'\nalias b='2'";
        QTest::newRow("alias order after removal")
            << QStringList{"alias a=1", "alias b=2", "unalias a", "alias a=3", "alias"} << "alias b='2'\nalias a='3'";
        QTest::newRow("alias listing piped") << QStringList{"alias a=1", "alias b=2", "alias c=3", "alias | show"}
                                             << "alias a='1'\nalias b='2'\nalias c='3'";
        QTest::newRow("alias none") << QStringList{"alias"} << "";
        QTest::newRow("alias not found") << QStringList{"alias foo bar"} << "alias: foo: not found";
        QTest::newRow("alias --help is a name") << QStringList{"alias --help"} << "alias: --help: not found";
        QTest::newRow("unalias usage") << QStringList{"unalias"} << "unalias: usage: unalias name [name ...]";
        // The first `a` removes the alias and the second no longer finds it. The closing `alias`
        // prints nothing because the map is empty by then.
        QTest::newRow("unalias twice") << QStringList{"alias a=1", "unalias a a", "alias"} << "unalias: a: not found";
        // `-a` is treated as an ordinary name, and a missing name does not stop the ones after it
        // from being handled.
        QTest::newRow("unalias several missing") << QStringList{"unalias -a b"}
                                                 << "unalias: -a: not found\nunalias: b: not found";

        // export, unset and env
        QTest::newRow("export listing order") << QStringList{"export b=1 A=2 B=3", "export"}
                                              << "declare -x A=\"2\"\ndeclare -x B=\"3\"\ndeclare -x b=\"1\"";
        QTest::newRow("env listing") << QStringList{"export b=1 A=", "env"} << "A=\nb=1";
        // Assignments take effect from left to right within one command, so `$A` already has its
        // value when B is set.
        QTest::newRow("export sees earlier words") << QStringList{"export A=1 B=$A", "env"} << "A=1\nB=1";
        QTest::newRow("export value with equals") << QStringList{"export A==b", "env"} << "A==b";
        QTest::newRow("export empty name") << QStringList{"export =x", "env"} << "=x";
        QTest::newRow("export lone quote") << QStringList{"export A=\"", "env"} << "A=";
        // Quotes come off a value only as a matching pair; here it opens with one kind and closes
        // with the other, so both characters stay.
        QTest::newRow("export mixed quotes kept") << QStringList{"export A='x\"", "env"} << "A='x\"";
        QTest::newRow("export single quotes expand") << QStringList{"export H=/h", "export 'X=$H/y'", "env"}
                                                     << "H=/h\nX=/h/y";
        // A plain name runs as far as it can, so `$UNSETpost` looks up UNSETpost and leaves "pre".
        // Braces end the name earlier, and "post" survives.
        QTest::newRow("export unknown names") << QStringList{"export A=pre$UNSETpost B=pre${UNSET}post", "env"}
                                              << "A=pre\nB=prepost";
        // A dollar sign with no valid name after it is ordinary text: before a digit, before a
        // dash, at the end, or before a brace that is not closed.
        QTest::newRow("export dollar kept") << QStringList{"export A=$5$-$", "export B=${X", "env"} << "A=$5$-$\nB=${X";
        QTest::newRow("export braced through plain") << QStringList{"export I=${J} J=x", "export K=$I", "env"}
                                                     << "I=\nJ=x\nK=";
        QTest::newRow("export plain through braced") << QStringList{"export R=$Q", "export Q=1", "export S=${R}", "env"}
                                                     << "Q=1\nR=\nS=";
        QTest::newRow("export without assignment") << QStringList{"export NAME --help", "env"} << "";
        // The semicolon ends the export, so `say rest` is a command of its own and prints before
        // the later `env` lists A.
        QTest::newRow("export semicolon cuts") << QStringList{"export A=x;say rest", "env"} << "rest\nA=x";
        // The line is split at the blank despite the quotes, leaving N with a lone opening quote.
        // The second piece has no equals sign and is passed over. Quoting the whole word, as in
        // the next row, keeps the blank.
        QTest::newRow("export quoted blank") << QStringList{"export N=\"a b\"", "env"} << "N=\"a";
        QTest::newRow("export whole word quoted") << QStringList{"export \"N=a b\"", "env"} << "N=a b";
        // A byte kept from a name that is not UTF-8 changes nothing around it.
        const QString kept(QChar(char16_t(0xDCE9)));
        QTest::newRow("export expands around a name's byte")
            << QStringList{"export D=/d", "export P=$D/caf" + kept + "${D}", "env"} << "D=/d\nP=/d/caf" + kept + "/d";
        // Unknown names are skipped silently, and `unset` without names prints nothing and removes
        // nothing.
        QTest::newRow("unset") << QStringList{"export A=1 B=2 C=3", "unset A B NOSUCH", "unset", "env"} << "C=3";
        QTest::newRow("unset is exact") << QStringList{"export PATH=1", "unset path", "env"} << "PATH=1";
        QTest::newRow("env with words") << QStringList{"export A=1", "env --help"}
                                        << "env: running commands with modified environment not yet supported";
        QTest::newRow("env piped") << QStringList{"export A=1 B=2 C=3", "env | show"} << "A=1\nB=2\nC=3";

        // venv, tab and theme
        QTest::newRow("venv") << QStringList{"venv create x"} << "venv: Virtual environment management not yet implemented.";
        QTest::newRow("theme") << QStringList{"theme XTerm"} << "theme: Theme management not yet implemented.";
        QTest::newRow("tab usage") << QStringList{"tab"} << "tab: usage: tab [new]";
        QTest::newRow("tab unknown") << QStringList{"tab New"} << "tab: unknown subcommand 'New'";
        QTest::newRow("tab --help") << QStringList{"tab --help"} << "tab: unknown subcommand '--help'";
    }

    void builtins_answer()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        TerminalSession session(nullptr);
        add_test_commands(session);
        // Must come before the lines run, since the rows spell out complete listings.
        clear_test_env(session);
        QCOMPARE(run_lines(session, lines), screen);
    }

    void export_reaches_the_environment_map()
    {
        TerminalSession session(nullptr);
        session.execute_command_line(QStringLiteral("export NAME=value"), false);
        QCOMPARE(session.env().value("NAME"), QStringLiteral("value"));
        // The variable lives in the session's map and must not leak into the environment of the
        // test process itself.
        QVERIFY(qEnvironmentVariableIsEmpty("NAME"));
        // With A=1, `$A` and `${A}` each give 1 and the final dollar sign stays, which makes
        // "11$".
        QCOMPARE(ExportCommand::_expand_value(QStringLiteral("$A${A}$"), {{"A", "1"}}), QStringLiteral("11$"));
    }

    void tab_new_asks_for_a_tab_in_the_sessions_folder()
    {
        TempTree tree;
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        // The spy has to be connected before the lines run, as it records just the signals emitted
        // from then on.
        QSignalSpy requested(&session, &TerminalSession::new_tab_requested);
        // Neither an extra word nor a pipe prevents the request, and neither form prints anything.
        // Each line accounts for one of the two signals counted below.
        QCOMPARE(run_lines(session, {QStringLiteral("tab new extra"), QStringLiteral("tab new | show")}), QString());
        QCOMPARE(requested.count(), 2);
        QCOMPARE(requested.at(0).at(0).toString(), tree.root());
    }

    // Each row gives the bytes of s.sh, the line that runs it and the expected screen, in which %1
    // stands for the script's full path. Scripts are byte arrays so that a row can hold text that
    // does not decode.
    void source_runs_a_file_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");
        QTest::newRow("no name") << QByteArray() << ". " << "source: filename argument required";
        QTest::newRow("comments and blanks") << QByteArray("# x\n\n   \n#say no\n") << "source s.sh" << "";
        QTest::newRow("empty file") << QByteArray() << "source s.sh" << "";
        QTest::newRow("trimmed lines, inner hash") << QByteArray("   say a # note  \r\n") << ". s.sh" << "a # note";
        // A lone carriage return ends a line just as a line feed does, and the last line needs no
        // ending at all.
        QTest::newRow("each line's output on a line of its own") << QByteArray("say a\nsay b\rsay c") << "source s.sh"
                                                                 << "a\nb\nc";
        QTest::newRow("semicolons") << QByteArray("say a; say b\n") << "source s.sh" << "a\nb";
        QTest::newRow("words after the name") << QByteArray("say a\n") << "source s.sh x y" << "a";
        // The error message keeps its own trailing space, and the exception ends that one command,
        // not the script.
        QTest::newRow("failing command goes on") << QByteArray("boom\nsay after\n") << "source s.sh"
                                                 << "Error executing boom: bad \nafter";
        QTest::newRow("undecodable line ends the run")
            << QByteArray("say a\nsay \xff\nsay c\n") << "source s.sh"
            << "a\nsource: %1: line 2 is not valid text in the system's encoding";
    }

    void source_runs_a_file()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, line);
        QFETCH(QString, screen);
        TempTree tree;
        tree.write_file("s.sh", script);
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        session.registry().register_command(std::make_shared<ScriptedCommand>(
            QStringLiteral("boom"), [](CommandSession&, const QStringList&) { throw CommandError("bad "); }));
        // The expected text is copied because replace() works in place. The path is filled in here
        // since the temporary folder is not known when the table is built.
        QCOMPARE(run_lines(session, {line}), QString(screen).replace(QLatin1String("%1"), tree.path("s.sh")));
        // Neither the `source` line run this way nor the lines read from the script may enter the
        // history.
        QCOMPARE(session.command_history, QStringList());
    }

    // Each command of a script begins its output on a line of its own, as
    // its redirection writes it, and a typed command's output stands between
    // its prompt line and the next one.
    void commands_show_the_lines_their_redirection_writes_data()
    {
        // Rows cover the different ways in which a command can print, including programs and
        // nested scripts. Here %1 stands for the root of the temporary tree.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("output");
        QTest::newRow("print_output") << "pwd" << "%1";
        QTest::newRow("parts of a line") << "alias ll=ls; alias" << "alias ll='ls'";
        QTest::newRow("print_output, error") << "unalias zz" << "unalias: zz: not found";
        QTest::newRow("print_output, path error") << "ls missing"
                                                  << "ls: cannot access '%1/missing': No such file or directory";
        QTest::newRow("print_line") << "cat f.txt" << "x\ny";
        QTest::newRow("print_line, coloured") << "grep y f.txt" << "y";
        QTest::newRow("print_line, error") << "head missing"
                                           << "head: cannot open 'missing' for reading: No such file or directory";
        QTest::newRow("failing command") << "boom" << "Error executing boom: bad";
        QTest::newRow("nested script") << "source missing.sh" << "source: %1/missing.sh: No such file or directory";
        QTest::newRow("nothing printed") << "cd ." << "";
        QTest::newRow("plug-in, one text") << "say a b" << "a b";
        QTest::newRow("plug-in, lines") << "sayline a '' b" << "a\n\nb";
        QTest::newRow("plug-in script") << "hello" << "hi\nthere";
        // The expected output keeps the program's own line feed, so the text after it needs no
        // separator. The next row lacks one, and the separator has to be supplied.
        QTest::newRow("program, final line feed") << "echo one" << "one\n";
        QTest::newRow("program, no final line feed") << "printf abc" << "abc";
        QTest::newRow("program, empty lines") << "printf 'a\\n\\nb'" << "a\n\nb";
        // The colour is not reset before the program ends. It must not show up as text, nor
        // disturb the line that follows.
        QTest::newRow("program, colour to the end") << "printf 'a\\033[31mb'" << "ab";
        QTest::newRow("program, error text") << "sh -c 'echo err >&2'" << "err\n";
    }

    void commands_show_the_lines_their_redirection_writes()
    {
        QFETCH(QString, command);
        QFETCH(QString, output);
        TempTree tree({{"f.txt", "x\ny\n"}, {"hello.sh", "echo hi; printf there"}});
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        session.registry().register_command(std::make_shared<ScriptedCommand>(
            QStringLiteral("boom"), [](CommandSession&, const QStringList&) { throw CommandError("bad"); }));
        session.registry().register_command(
            std::make_shared<ScriptCommand>("hello", "hello.sh", tree.path("hello.sh"), ".sh"));
        // Must precede the building of the expected texts below, which copy the finished output.
        output.replace(QLatin1String("%1"), tree.root());

        // Running the command twice and then `say end` checks two borders: between equal outputs,
        // and between the command's output and another's.
        tree.write_file("s.sh", (command + "\n" + command + "\nsay end\n").toUtf8());
        const QString lines = lines_of({output, output, QStringLiteral("end")});
        QCOMPARE(run_lines(session, {QStringLiteral("source s.sh")}), lines);
        run_lines(session, {QStringLiteral("source s.sh > out.txt")});
        // The file must hold the same lines as the screen plus a final line feed. Colour codes may
        // be written to it, so they are taken out before comparing.
        QCOMPARE(without_colours(QString::fromUtf8(tree.read_file("out.txt"))), lines + "\n");

        // Drops what the script runs left on the screen, so that the comparison below starts from
        // the first typed prompt line.
        session.clear_output();
        session.submit_line(command);
        session.submit_line(QStringLiteral("say end"));
        // One prompt text is used for both typed lines, so a command in the table must not change
        // the prompt; `cd .` qualifies because it stays in the same folder.
        const QString prompt = session.get_prompt_text();
        // Output begins on the line below the typed command, and the next prompt starts on a new
        // line after it. With empty output, as for `cd .`, a blank line remains between the two
        // prompt lines.
        QCOMPARE(screen_text(session),
                 "\n" + prompt + " " + command + "\n" + output + "\n" + prompt + " say end\nend");
    }

    // The script runs in the calling session, not in a copy, so its effects outlast it. The order
    // of its lines matters: `cdto sub` comes first, so the relative out.txt must land in the sub
    // folder.
    void source_keeps_folder_aliases_and_environment()
    {
        TempTree tree({{"sub/", {}}, {"s.sh", "cdto sub\nsay here > out.txt\nalias x=y\nexport V=1\n"}});
        TerminalSession session(nullptr, tree.root());
        add_test_commands(session);
        session.registry().register_command(std::make_shared<ScriptedCommand>(
            QStringLiteral("cdto"),
            [](CommandSession& s, const QStringList& args) { s.change_directory(s.resolve_path(args.first())); }));
        // Nothing reaches the screen: the text from `say` goes to the file, and the other lines
        // succeed silently.
        QCOMPARE(run_lines(session, {QStringLiteral("source s.sh")}), QString());
        QCOMPARE(session.cwd(), tree.path("sub"));
        QVERIFY(tree.exists("sub/out.txt"));
        QCOMPARE(*session.aliases().find("x"), QStringLiteral("y"));
        QCOMPARE(session.env().value("V"), QStringLiteral("1"));
    }

    void source_reports_files_it_cannot_read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.sh" << "No such file or directory";
        QTest::newRow("folder") << "folder" << "Is a directory";
        // Relies on there being no missing.sh in the home folder of whoever runs the tests.
        QTest::newRow("home") << "~/missing.sh" << "No such file or directory";
    }

    void source_reports_files_it_cannot_read()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        TempTree tree(QList<TempTree::Entry>{{"folder/", {}}});
        TerminalSession session(nullptr, tree.root());
        // The message has to show the resolved path, not the one typed. For "~/missing.sh", mid(1)
        // leaves "/missing.sh", which is appended to the home folder; other names are resolved
        // against the temporary tree.
        const QString path = name.startsWith('~') ? QDir::homePath() + name.mid(1) : tree.path(name);
        QCOMPARE(run_lines(session, {"source " + name}), "source: " + path + ": " + reason);
    }
};

// The .moc include after this line brings in the meta-object code for the Q_OBJECT class above. It
// is needed because the class is declared in a .cpp file and not in a header.
DIRSCOPE_TEST_MAIN(TestSessionBuiltins)
#include "tst_session_builtins.moc"
