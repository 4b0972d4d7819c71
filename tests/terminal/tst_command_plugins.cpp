/*
 * Tests how command plug-ins, Python modules and script files, are found, loaded, registered and
 * run. Most tests write small plug-ins into a temporary data folder, load them with a
 * PluginManager, start one or more TerminalSessions on that manager and compare the text that
 * typed lines produce. The load has to come before the sessions, because a session calls each
 * module's register when it is built. The termrun tests work on the plug-in folder below
 * XDG_DATA_HOME instead, and clear it when they start and again after the run.
 */
#include "common/name_text.h"
#include "fake_powershell.h"
#include "fs_fixture.h"
#include "log_capture.h"
#include "platform/service.h"
#include "platform/user_folders.h"
#include "session_helpers.h"
#include "shell_home.h"
#include "temp_tree.h"
#include "terminal/ansi_renderer.h"
#include "terminal/plugin_manager.h"
#include "terminal/session/terminal_session.h"
#include "termrun_client.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// User data folders below a folder whose path holds a blank, as it often
// does on a user's machine.
class FoldersIn final : public platform::UserFolders {
public:
    explicit FoldersIn(QString root)
        : m_root(std::move(root))
    {
    }
    // Only joins the parts and creates nothing. The order, author before application, has to match
    // the path that Plugins::commands() spells out.
    QString user_data_dir(const QString& author, const QString& application) const override
    {
        return m_root + "/" + author + "/" + application;
    }
    QString home_dir() const override { return test_home(); }
    // Asks the real platform, so "~root" in a test line gives the same home that
    // shell_home_of("root") finds.
    std::optional<QString> home_of(const QString& name) const override { return native().home_of(name); }

private:
    QString m_root;
};

// One entry to create in a plug-in folder. A name that ends in "/" makes a folder and its text is
// ignored; `executable` matters for files only.
struct PluginFile {
    QString name;
    QByteArray text;
    bool executable = false;
};
using PluginFiles = QList<PluginFile>;

} // namespace

// Has to stand at global scope, which is why the unnamed namespace closes above and opens again
// below. Qt then handles QList<PluginFile> by itself, so PluginFiles needs no line of its own.
Q_DECLARE_METATYPE(PluginFile)

namespace {

// Makes the folder hold exactly these entries, in place of whatever was there. QVERIFY returns
// from this function alone, so it must stay void; if a file can't be opened the test is marked
// failed and the remaining files are not written, but the caller goes on.
void write_plugins(const QString& folder, const PluginFiles& files)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const PluginFile& file : files) {
        const QString path = folder + "/" + file.name;
        // "tools.bat/" becomes a folder called tools.bat, which lets a row test a folder whose
        // name looks like a plug-in.
        if (file.name.endsWith('/')) {
            QDir().mkpath(path);
            continue;
        }
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.text);
        // Closing flushes the text, so the loader reads the whole file.
        out.close();
        if (file.executable)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A plug-in folder of the test's own, and the manager that loads it.
struct Plugins {
    // The order of these three members counts: `folders` takes its root from `tree`, and `use`
    // takes `folders`. Destruction runs the other way, so nothing here outlives what it was built
    // from.
    TempTree tree;
    FoldersIn folders{tree.path("my data")};
    platform::ScopedOverride<platform::UserFolders> use{folders};

    // Must equal user_data_dir() for the names used in load(), plus "/plugins/commands". If the
    // two drift apart, the manager looks in a folder the test never filled.
    QString commands() const { return tree.path("my data/QuillbarrowLLC/Terminal/plugins/commands"); }

    // Writes the files and loads them once. Tests declare the Plugins object ahead of the manager
    // and the manager ahead of its sessions, so each is still there while the later ones use it.
    std::unique_ptr<PluginManager> load(const PluginFiles& files)
    {
        // The application name goes first here and the author second, the reverse of
        // user_data_dir().
        auto manager = std::make_unique<PluginManager>(QStringLiteral("Terminal"), QStringLiteral("QuillbarrowLLC"),
                                                       terminal::THEMES());
        write_plugins(commands(), files);
        manager->load_plugins();
        return manager;
    }
};

// The plug-in folder termrun sees: the one in this test's XDG data folder.
QString native_commands_folder()
{
    // XDG_DATA_HOME must be set already. If it were empty, the path would begin at the root of the
    // file system, and write_plugins() removes the folder it is given.
    return qEnvironmentVariable("XDG_DATA_HOME") + "/QuillbarrowLLC/Terminal/plugins/commands";
}

// Puts `blanks` spaces before each line and a newline after it, so "a\nb" with 2 gives "  a\n
// b\n". A body that ends in a newline gets one more line of blanks, which Python ignores.
QByteArray indented(const QByteArray& body, int blanks)
{
    QByteArray text;
    for (const QByteArray& line : body.split('\n'))
        text += QByteArray(blanks, ' ') + line + '\n';
    return text;
}

// A plug-in with the one command "py", whose execute is `body`.
QByteArray py_command(const QByteArray& body)
{
    // The body lands eight blanks deep, inside execute, so it can use `session`, `args`, `sys`,
    // `threading` and `Command`. `kept` lives in the module, so one call can leave an object there
    // for the next.
    return "import sys, threading\n"
           "from quillbarrow_terminal import Command\n"
           "kept = None\n\n"
           "class Py:\n"
           "    name = 'py'\n"
           "    description = 'test plug-in'\n\n"
           "    def execute(self, session, args):\n"
           "        global kept\n"
        + indented(body, 8)
        + "\n"
          "def register(registry):\n"
          "    registry.register(Py())\n";
}

QByteArray simple_command(const QByteArray& name, const QByteArray& output)
{
    // Both values go unescaped into single-quoted Python strings, so they must hold no quote,
    // backslash or newline. The text ends inside register's body, and a caller can append further
    // statements indented by four blanks.
    return "class C:\n"
           "    name = '"
        + name
        + "'\n"
          "    description = 'prints "
        + output
        + "'\n"
          "    def execute(self, session, args):\n"
          "        session.print_output('"
        + output
        + "')\n\n"
          "def register(registry):\n"
          "    registry.register(C())\n";
}

// One line for each record, "file | status", with " | no register" added when the record has no
// function to call. Scripts carry a function too, so the mark shows up only for modules that
// failed to load.
QStringList record_lines(const PluginManager& manager)
{
    QStringList lines;
    for (const PluginRecord& record : manager.command_plugins)
        lines.append(record.file + " | " + record.status + (record.register_fn ? "" : " | no register"));
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. As Q_OBJECT stands in a .cpp file, the .moc file has to be included at
// the end.
class TestCommandPlugins : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // `python` and `scripts` must be written in sorted order, by character code, because records()
    // sorts only what it got: "Backup.PS1" comes before "a.Sh". The `log` column may be in any
    // order.
    void records_data()
    {
        QTest::addColumn<PluginFiles>("files");
        QTest::addColumn<QStringList>("python");
        QTest::addColumn<QStringList>("scripts");
        QTest::addColumn<QStringList>("log");

        const QByteArray hello = simple_command("hello", "hi");
        QTest::newRow("a module, a note and a script")
            << PluginFiles{{"hello.py", hello}, {"notes.txt", "x"}, {"run.BAT", "echo run"}}
            << QStringList{"hello.py | Loaded"} << QStringList{"run.BAT | Loaded (Script)"}
            << QStringList{"INFO: Loaded command plugin: hello.py", "INFO: Loaded script plugin: run.BAT"};
        // Tool.PY leaves neither a record nor a log line, while .PS1 and .Sh count as scripts in
        // any case.
        QTest::newRow("letter case counts for modules only")
            << PluginFiles{{"Tool.PY", hello}, {"Backup.PS1", ""}, {"a.Sh", ""}} << QStringList{}
            << QStringList{"Backup.PS1 | Loaded (Script)", "a.Sh | Loaded (Script)"}
            << QStringList{"INFO: Loaded script plugin: Backup.PS1", "INFO: Loaded script plugin: a.Sh"};
        // Only the last extension counts, so d.sh.txt is left out, and .sh has no name before its
        // extension. The folder tools.bat is listed like a script, since the entry's name alone
        // decides.
        QTest::newRow("every script kind, dot files and other names left")
            << PluginFiles{{"a.sh", ""}, {"b.cmd", ""},     {"c.ps1", ""},
                           {".sh", ""},  {"d.sh.txt", ""}, {"tools.bat/", ""}}
            << QStringList{}
            << QStringList{"a.sh | Loaded (Script)", "b.cmd | Loaded (Script)", "c.ps1 | Loaded (Script)",
                           "tools.bat | Loaded (Script)"}
            << QStringList{"INFO: Loaded script plugin: a.sh", "INFO: Loaded script plugin: b.cmd",
                           "INFO: Loaded script plugin: c.ps1", "INFO: Loaded script plugin: tools.bat"};
        // A module that can't be compiled still gets a record, holding the error, and doesn't stop
        // the next one from loading.
        QTest::newRow("syntax error beside a good module")
            << PluginFiles{{"broken.py", "def register(:\n"}, {"hello.py", hello}}
            << QStringList{"broken.py | Error: invalid syntax (broken.py, line 1) | no register",
                           "hello.py | Loaded"}
            << QStringList{}
            << QStringList{"ERROR: Failed to load plugin broken.py: invalid syntax (broken.py, line 1)",
                           "INFO: Loaded command plugin: hello.py"};
        // The status holds the text of the exception without its type.
        QTest::newRow("top-level code fails")
            << PluginFiles{{"fails.py", "raise ValueError('not today')\n"}}
            << QStringList{"fails.py | Error: not today | no register"} << QStringList{}
            << QStringList{"ERROR: Failed to load plugin fails.py: not today"};
        // The error text holds the full path, which differs on each run, so "<commands>" stands
        // for the folder until records() fills it in.
        QTest::newRow("a folder named like a module")
            << PluginFiles{{"pkg.py/", ""}}
            << QStringList{"pkg.py | Error: [Errno 21] Is a directory: '<commands>/pkg.py' | no register"}
            << QStringList{}
            << QStringList{"ERROR: Failed to load plugin pkg.py: [Errno 21] Is a directory: '<commands>/pkg.py'"};
        // Unlike a module that fails, one that runs but defines no register gets no record at all,
        // just the warning.
        QTest::newRow("no register")
            << PluginFiles{{"noreg.py", "x = 1\n"}} << QStringList{} << QStringList{}
            << QStringList{"WARNING: Plugin noreg.py has no 'register' function."};
    }

    void records()
    {
        QFETCH(PluginFiles, files);
        QFETCH(QStringList, python);
        QFETCH(QStringList, scripts);
        QFETCH(QStringList, log);
        Plugins plugins;
        // Must exist before load(), which writes the lines checked below.
        LogCapture capture;
        const std::unique_ptr<PluginManager> manager = plugins.load(files);
        const QStringList records = record_lines(*manager).replaceInStrings("<commands>", plugins.commands());
        python.replaceInStrings("<commands>", plugins.commands());
        // Modules first, then scripts; within a kind, in the folder's order.
        QCOMPARE(records.size(), python.size() + scripts.size());
        // Cutting by position before sorting is what checks that modules come first: a script
        // recorded ahead of a module would land in the wrong part. The size check above keeps both
        // cuts in range.
        QStringList loaded_python = records.mid(0, python.size());
        QStringList loaded_scripts = records.mid(python.size());
        loaded_python.sort();
        loaded_scripts.sort();
        QCOMPARE(loaded_python, python);
        QCOMPARE(loaded_scripts, scripts);
        // Drops log lines that are not about plug-ins, so other messages written during the load
        // don't upset the comparison.
        QStringList logged =
            capture.lines().filter(QRegularExpression("^(INFO|WARNING|ERROR): (Loaded|Plugin|Failed)"));
        logged.sort();
        log.replaceInStrings("<commands>", plugins.commands());
        log.sort();
        QCOMPARE(logged, log);
    }

    // Each row gives the body of execute, the lines to type and the text expected on screen.
    // "<cwd>", "<home>" and "<root>" are filled in by session_interface(), and a final "*" asks
    // for a match of the beginning only.
    void session_interface_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("screen");

        // The shell takes the quotes off and keeps the blank inside them, giving the words a, "b
        // c" and d. The "!" follows at once because print_output adds no newline.
        QTest::newRow("words and output")
            << QByteArray("session.print_output('|'.join(args))\nsession.print_output('!')")
                                          << QStringList{"py a \"b c\" 'd'"} << "a|b c|d!";
        QTest::newRow("lines") << QByteArray("for word in args:\n    session.print_line(word)")
                               << QStringList{"py x y"} << "x\ny";
        QTest::newRow("folders")
            << QByteArray("session.print_output(' '.join([session.cwd, session.resolve_path('sub/../f'), "
                          "session.resolve_path('~/g')]))")
            << QStringList{"py"} << "<cwd> <cwd>/f <cwd>/~/g";
        // A "~" typed without quotes reaches the plug-in expanded; one in
        // quotes is a name, for resolve_path too.
        QTest::newRow("home words")
            << QByteArray("session.print_output(' '.join(args + [session.resolve_path(args[1])]))")
            << QStringList{"py ~/g '~/g'"} << "<home>/g ~/g <cwd>/~/g";
        // "~name" is that user's home, from the system's user database; a
        // name no user has stays as typed.
        QTest::newRow("other users' homes")
            << QByteArray("session.print_output(' '.join(args + [session.resolve_path(args[1])]))")
            << QStringList{"py ~root/g ~nosuchuser/g"} << "<root>/g ~nosuchuser/g <cwd>/~nosuchuser/g";
        // A relative folder is taken from the current one, and the change outlasts the plug-in:
        // the later pwd shows it.
        QTest::newRow("change of folder") << QByteArray("session.cwd = 'sub'") << QStringList{"py; pwd"}
                                          << "<cwd>/sub";
        // Without a pipe, stdin is None and not an empty string, so a plug-in can tell "no input"
        // from "empty input".
        QTest::newRow("piped input") << QByteArray("session.print_output(repr(session.stdin))")
                                     << QStringList{"say a b | py; py"} << "'a b'\nNone";
        // Each step reads back the one before: the new variable is seen through session.env, then
        // by a child program, and after the deletion get() returns None.
        QTest::newRow("environment, live")
            << QByteArray("session.env['PLUG_VAR'] = 'x y'\n"
                          "session.print_output(str('PLUG_VAR' in session.env) + ' ')\n"
                          "session.run_system_command(['printenv', 'PLUG_VAR'])\n"
                          "del session.env['PLUG_VAR']\n"
                          "session.print_output(str(session.env.get('PLUG_VAR')))")
            << QStringList{"py"} << "True x y\nNone";
        // The list reaches printf without passing through a shell, so "$HOME" is not expanded and
        // the empty word still counts. It shows as the "||" in the result.
        QTest::newRow("words reach a program whole")
            << QByteArray("session.run_system_command(['printf', '%s|', 'a b', \"it's\", '', '$HOME'])")
            << QStringList{"py"} << "a b|it's||$HOME|";
        QTest::newRow("input for a program") << QByteArray("session.run_system_command(['cat'], 'given')")
                                             << QStringList{"py"} << "given";
        QTest::newRow("command lines") << QByteArray("session.execute_command_line('pwd; say hi', False)")
                                       << QStringList{"py"} << "<cwd>\nhi";
        // A built-in command can be called from Python like a plug-in's own, and an unknown name
        // gives None.
        QTest::newRow("built-in through the registry")
            << QByteArray("pwd = session.registry.get_command('pwd')\n"
                          "session.print_output(pwd.name + ': ')\n"
                          "pwd.execute(session, [])\n"
                          "session.print_output(' ' + str(session.registry.get_command('nope')))")
            << QStringList{"py"} << "pwd: <cwd> None";
        // The registry hands back the plug-in's own Python object, so its type is Py and its other
        // attributes stay within reach.
        QTest::newRow("plug-in object through the registry")
            << QByteArray("me = session.registry.get_command('py')\n"
                          "session.print_output(type(me).__name__ + ': ' + me.description)")
            << QStringList{"py"} << "Py: test plug-in";
        // "py" directly follows "plugins", because the session registers plug-ins while it is
        // being built and add_test_commands() runs only afterwards.
        QTest::newRow("commands in registration order")
            << QByteArray("names = [c.name for c in session.registry.list_commands()]\n"
                          "session.print_output(f\"{names[0]} {names.index('plugins') + 1 == names.index('py')}\")")
            << QStringList{"py"} << "ls True";
        QTest::newRow("store release") << QByteArray("session.print_output(repr(session.store_release))")
                                       << QStringList{"py"} << "True";

        QTest::newRow("error text") << QByteArray("raise ValueError('boom')") << QStringList{"py; say next"}
                                    << "Error executing py: boom\nnext";
        QTest::newRow("error text as str() gives it") << QByteArray("raise KeyError('k')") << QStringList{"py"}
                                                      << "Error executing py: 'k'";
        // Python's text of the error, with the byte of a name that is not
        // UTF-8 as the name holds it.
        QTest::newRow("error text naming a file that is not UTF-8")
            << QByteArray("raise ValueError(args[0])") << QStringList{fsops::decode("py caf\xe9.txt")}
            << fsops::decode("Error executing py: caf\xe9.txt");
        QTest::newRow("a missing variable that is not UTF-8")
            << QByteArray("session.print_output(session.env[args[0]])") << QStringList{fsops::decode("py V\xe9")}
            << "Error executing py: 'V\\udce9'";
        // str(MemoryError()) is empty, so the words "Out of memory" have to come from the code
        // that reports the error.
        QTest::newRow("out of memory") << QByteArray("raise MemoryError()") << QStringList{"py; say alive"}
                                       << "Error executing py: Out of memory\nalive";
        // sys.exit raises SystemExit, which is not derived from Python's Exception. It still has
        // to end just this command and not the program; its text is the exit code, 3.
        QTest::newRow("exit request") << QByteArray("sys.exit(3)") << QStringList{"py; say alive"}
                                      << "Error executing py: 3\nalive";
        // The base class raises an error without text, so the message stops after the colon and
        // the blank.
        QTest::newRow("base class execute") << QByteArray("Command('base').execute(session, args)")
                                            << QStringList{"py"} << "Error executing py: ";
        QTest::newRow("wrong argument type") << QByteArray("session.print_output(5)") << QStringList{"py"}
                                             << "Error executing py: print_output(): incompatible function arguments*";
        // The first line stores its session and prints nothing. The second finds the stored one,
        // whose call is over, and using it raises the error.
        QTest::newRow("session kept after its call")
            << QByteArray("if kept is None:\n    kept = session\nelse:\n    kept.print_output('stale')")
            << QStringList{"py", "py"}
            << "Error executing py: this session is only valid while the call it was handed to runs";
        // The thread catches the error itself and passes its text back through `errors`. The join
        // makes sure the text is there before the plug-in's own thread reads it.
        QTest::newRow("session used by another thread")
            << QByteArray("errors = []\n"
                          "def work():\n"
                          "    try:\n"
                          "        session.print_output('from a thread')\n"
                          "    except RuntimeError as error:\n"
                          "        errors.append(str(error))\n"
                          "thread = threading.Thread(target=work)\n"
                          "thread.start()\n"
                          "thread.join()\n"
                          "session.print_output(errors[0])")
            << QStringList{"py"} << "this session can only be used from the thread that called the plugin";
        // However deep the calls nest, one message is expected, and the session must still run the
        // next command.
        QTest::newRow("runs itself without end")
            << QByteArray("session.execute_command_line('py', False)") << QStringList{"py; say alive"}
            << "Error executing py: maximum recursion depth exceeded\nalive";
        // Registering another "py" must not destroy the object whose execute is still running. The
        // first line finishes with the old one and the second line meets the new one.
        QTest::newRow("replaced while it runs")
            << QByteArray("class Other:\n"
                          "    name = 'py'\n"
                          "    description = 'other'\n"
                          "    def execute(self, session, args):\n"
                          "        session.print_output('other')\n"
                          "session.registry.register(Other())\n"
                          "session.print_output('still running ')")
            << QStringList{"py", "py"} << "still running \nother";
    }

    void session_interface()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, lines);
        QFETCH(QString, screen);
        Plugins plugins;
        const std::unique_ptr<PluginManager> manager = plugins.load({{"py.py", py_command(body)}});
        // Checked first, so that a mistake in the body shows up as the module's load error and not
        // as an unknown command.
        QCOMPARE(record_lines(*manager), QStringList{"py.py | Loaded"});
        // Creates the working folder and, within it, the "sub" that the change of folder row
        // enters.
        plugins.tree.make_dir("work/sub");
        const QString cwd = plugins.tree.path("work");
        TerminalSession session(manager.get(), cwd);
        add_test_commands(session);
        const QString shown = run_lines(session, lines);
        QString expected = screen;
        expected.replace("<cwd>", cwd).replace("<home>", test_home());
        if (expected.contains("<root>"))
            expected.replace("<root>", shell_home_of("root"));
        // "*" marks messages whose ending is not fixed by the test; chopped(1) takes the star off
        // before the comparison.
        if (expected.endsWith('*'))
            QVERIFY2(shown.startsWith(expected.chopped(1)), qPrintable(shown));
        else
            QCOMPARE(shown, expected);
    }

    // A name that is not UTF-8 reaches a plug-in as Python's own form of it
    // (each such byte the code point surrogateescape gives it), so Python
    // opens that very file; a name the plug-in hands back names it too.
    void a_name_that_is_not_utf8_keeps_its_bytes_through_a_plugin()
    {
        Plugins plugins;
        // Uses the name in three ways: os.fsencode shows its bytes, open reads the file, and rm
        // gets the name back through a command line.
        const std::unique_ptr<PluginManager> manager = plugins.load({{"py.py", py_command(
            "import os\n"
            "session.print_line(repr(os.fsencode(args[0])))\n"
            "with open(session.resolve_path(args[0]), 'rb') as f:\n"
            "    session.print_line(f.read().decode())\n"
            "session.execute_command_line('rm ' + args[0], False)")}});
        plugins.tree.make_dir("work");
        const QByteArray work = QFile::encodeName(plugins.tree.path("work"));
        // The other two files carry the names that a careless conversion of the byte E9 would
        // produce, "?" or U+FFFD (EF BF BD). If the byte got lost on the way, the wrong text would
        // be printed or the wrong file removed.
        for (const auto& [name, text] : {std::pair<QByteArray, QByteArray>{"caf\xe9.txt", "real"},
                                         {"caf?.txt", "question"}, {"caf\xef\xbf\xbd.txt", "replacement"}})
            fs_fixture::write_file_named(work + '/' + name, text);
        TerminalSession session(manager.get(), plugins.tree.path("work"));
        QCOMPARE(run_lines(session, {"py " + fsops::decode("caf\xe9.txt")}), QStringLiteral("b'caf\\xe9.txt'\nreal"));
        const QMap<QByteArray, QByteArray> left{{"caf?.txt", "question"}, {"caf\xef\xbf\xbd.txt", "replacement"}};
        QCOMPARE(fs_fixture::tree_named(work), left);
    }

    void plugins_in_every_session()
    {
        Plugins plugins;
        LogCapture capture;
        // The module's top-level code sets both counters back to 0, so "1 2" can only come from
        // one run of the module followed by two calls of register, one for each session.
        const QByteArray counter = "loads = 0\n"
                                   "registers = 0\n"
                                   "loads += 1\n\n"
                                   "class Count:\n"
                                   "    name = 'count'\n"
                                   "    description = 'Counts'\n"
                                   "    def execute(self, session, args):\n"
                                   "        session.print_output(f'{loads} {registers}')\n\n"
                                   "class Ls:\n"
                                   "    name = 'ls'\n"
                                   "    description = 'Plug-in ls'\n"
                                   "    def execute(self, session, args):\n"
                                   "        session.print_output('plug-in ls')\n\n"
                                   "def register(registry):\n"
                                   "    global registers\n"
                                   "    registers += 1\n"
                                   "    registry.register(Count())\n"
                                   "    registry.register(Ls())\n";
        // The raise is added to register's body after the command has been registered, so the test
        // can see whether the command survives the failure. It does: "half" still runs.
        const QByteArray half = simple_command("half", "half") + "    raise RuntimeError('half way')\n";
        const std::unique_ptr<PluginManager> manager = plugins.load({
            {"counter.py", counter},
            {"half.py", half},
            {"backup.py", simple_command("backup", "python")},
            {"backup.sh", "echo script\n"},
        });
        // Held by pointer so that it can be destroyed while the second session goes on.
        auto first = std::make_unique<TerminalSession>(manager.get());
        TerminalSession second(manager.get());
        // register runs anew for each session, so its error is logged twice.
        QCOMPARE(capture.count("ERROR: Error registering plugin commands: half way"), 2);
        QCOMPARE(run_lines(second, {"count; ls; half; backup"}), QStringLiteral("1 2\nplug-in ls\nhalf\nscript\n"));
        // Ending one session must leave the loaded modules alone: the count stays at "1 2" and the
        // command still works.
        first.reset();
        QCOMPARE(run_lines(second, {"count"}), QStringLiteral("1 2"));
        const QString help = run_lines(second, {"help"});
        QVERIFY(help.contains(ansi::expand_tabs("  count\t\tCounts\n")));
        QVERIFY(help.contains(ansi::expand_tabs("  backup\t\tScript Plugin: backup.sh\n")));
        // The plug-in's ls takes the place of the built-in one, so help lists the name once.
        QCOMPARE(help.count(ansi::expand_tabs("  ls\t\t")), 1);
    }

    // These modules all load and define `register`; they fail only when a session calls it.
    // `message` is the text after the fixed start of the log line.
    void registration_failures_data()
    {
        QTest::addColumn<QByteArray>("plugin");
        QTest::addColumn<QString>("message");

        QTest::newRow("register raises") << QByteArray("def register(registry):\n    raise ValueError('nope')\n")
                                         << "nope";
        // Loading doesn't check that `register` can be called, so the mistake surfaces when the
        // first session tries.
        QTest::newRow("register not callable") << QByteArray("register = 5\n") << "'int' object is not callable";
        QTest::newRow("name not text")
            << QByteArray("class X:\n    name = 5\n    description = ''\n\n"
                          "def register(registry):\n    registry.register(X())\n")
            << "a command's name must be a str, not int";
        QTest::newRow("no description")
            << QByteArray("class X:\n    name = 'x'\n\ndef register(registry):\n    registry.register(X())\n")
            << "'X' object has no attribute 'description'";
        // The first call finds `kept` empty and stores its registry. The second uses that old one
        // and gets the error about its lifetime, before the None matters.
        QTest::newRow("registry kept for later")
            << QByteArray("kept = []\n\n"
                          "def register(registry):\n"
                          "    if kept:\n"
                          "        kept[0].register(None)\n"
                          "    kept.append(registry)\n")
            << "this registry is only valid while the call it was handed to runs";
    }

    void registration_failures()
    {
        QFETCH(QByteArray, plugin);
        QFETCH(QString, message);
        Plugins plugins;
        const std::unique_ptr<PluginManager> manager =
            plugins.load({{"bad.py", plugin}, {"good.py", simple_command("good", "good")}});
        // Made after the load, so it collects what the two sessions log.
        LogCapture capture;
        TerminalSession first(manager.get());
        TerminalSession second(manager.get());
        // Every new session calls register again; a registry kept from the
        // first call fails only in the second.
        const int sessions_failing = QTest::currentDataTag() == QLatin1String("registry kept for later") ? 1 : 2;
        // QStringList(n, text) is a list of n copies, so this checks both the text and how often
        // it was logged.
        QCOMPARE(capture.lines().filter("Error registering"),
                 QStringList(sessions_failing, "ERROR: Error registering plugin commands: " + message));
        // A plug-in that fails to register must not keep the one beside it out of either session.
        QCOMPARE(run_lines(first, {"good"}), QStringLiteral("good"));
        QCOMPARE(run_lines(second, {"good"}), QStringLiteral("good"));
    }

    void script_plugins_data()
    {
        QTest::addColumn<PluginFile>("script");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("screen");

        // run.sh has no execute permission, so it runs through a shell. That shell gets three
        // whole words: "$#" prints 3, and "$HOME" stays as typed because it was quoted.
        QTest::newRow("shell script, words whole")
            << PluginFile{"run.sh", "printf '%s|' \"$#\" \"$@\"\n"} << "run a \"b c\" '$HOME'" << "3|a|b c|$HOME|";
        // With execute permission the file is started directly and its first line picks the
        // interpreter, whatever the extension says. The row below has no such permission and
        // depends on a program for .cmd files.
        QTest::newRow("executable script runs itself")
            << PluginFile{"go.BAT", "#!/bin/sh\necho \"bat $1\"\n", true} << "go x" << "bat x\n";
        QTest::newRow("batch file without a command processor")
            << PluginFile{"x.cmd", "echo hi\r\n"} << "x"
            << "x: cannot run x.cmd: this system has no program for .cmd scripts";
    }

    void script_plugins()
    {
        QFETCH(PluginFile, script);
        QFETCH(QString, line);
        QFETCH(QString, screen);
        Plugins plugins;
        const std::unique_ptr<PluginManager> manager = plugins.load({script});
        TerminalSession session(manager.get());
        QCOMPARE(run_lines(session, {line}), screen);
    }

    void powershell_script_without_pwsh_says_so()
    {
        Plugins plugins;
        const std::unique_ptr<PluginManager> manager = plugins.load({{"tool.ps1", "Write-Output hi\n"}});
        // Stays in scope to the end of the test, so the second run can find pwsh only through the
        // PATH set in the session.
        EmptyPath no_pwsh;
        TerminalSession session(manager.get());
        QCOMPARE(run_lines(session, {"tool a"}),
                 QStringLiteral("tool: cannot run tool.ps1: pwsh is needed to run it and was not found"));

        // A pwsh on the PATH the session exported is the one that runs it.
        QTemporaryDir tools;
        QFile pwsh(tools.filePath("pwsh"));
        QVERIFY(pwsh.open(QIODevice::WriteOnly));
        pwsh.write("#!/bin/sh\necho pwsh ran\n");
        pwsh.close();
        QVERIFY(pwsh.setPermissions(pwsh.permissions() | QFileDevice::ExeOwner));
        // Changes the session's environment and not the process's, so this also shows that the
        // search for pwsh happens at each run and uses the session's values.
        session.env().insert(QStringLiteral("PATH"), tools.path());
        QCOMPARE(run_lines(session, {"tool a"}), QStringLiteral("pwsh ran\n"));
    }

    void template_plugin_through_termrun()
    {
        const QString folder = native_commands_folder();
        // An empty list just clears the folder. The copy below needs that, since QFile::copy fails
        // if the target exists.
        write_plugins(folder, {});
        QVERIFY(QFile::copy(program_dir() + "/assets/plugin-command-template/template.py", folder + "/hello.py"));
        const QString shown = termrun_output(test_home(), {"plugins", "hello", "hello a b", "help"});
        // Only the beginning is compared, because help goes on with the other commands. The
        // template prints the same text with and without arguments.
        QVERIFY2(shown.startsWith("Loaded Plugins:\n  hello.py - Loaded\n"
                                  "Hello World from a Plugin!\nHello World from a Plugin!\nAvailable commands:\n"),
                 qPrintable(shown));
        QVERIFY(shown.contains(ansi::expand_tabs("  hello\t\tPrints hello from a plugin\n")));
        QDir(folder).removeRecursively();
    }

    void script_gets_no_piped_input()
    {
        const QString folder = native_commands_folder();
        // If the pipe reached the script, cat would print the folder from pwd before "end". Its
        // input must also be at its end, or cat would wait.
        write_plugins(folder, {{"run.sh", "cat\necho end\n"}});
        QCOMPARE(termrun_output(test_home(), {"pwd | run"}), QStringLiteral("end\n\n"));
        QDir(folder).removeRecursively();
    }

    void interpreter_that_cannot_start()
    {
        const QString folder = native_commands_folder();
        write_plugins(folder, {{"hello.py", simple_command("hello", "hi")}, {"run.sh", "echo ran\n"}});
        // Python looks for its standard library below PYTHONHOME, so a folder that doesn't exist
        // keeps the interpreter from starting.
        qputenv("PYTHONHOME", "/nonexistent");
        const TermrunResult result = run_termrun({"-C", test_home(), "-n", "plugins", "run", "hello"});
        // The variable and the folder are put back before the checks: a failed check returns at
        // once, and later tests would otherwise meet the broken setting.
        qunsetenv("PYTHONHOME");
        QDir(folder).removeRecursively();
        QCOMPARE(result.exit_code, 0);
        QVERIFY2(result.output.startsWith("Loaded Plugins:\n  hello.py - Error: "), qPrintable(result.output));
        // Scripts don't need the interpreter, so run.sh is listed and runs even though the module
        // beside it could not be loaded.
        QVERIFY2(result.output.contains("  run.sh - Loaded (Script)\nran\n"), qPrintable(result.output));
    }
};

DIRSCOPE_TEST_MAIN(TestCommandPlugins)
#include "tst_command_plugins.moc"
