/*
 * Sets HOME and the XDG variables for the length of a test, asks for the user's folders and
 * compares the answers as bytes. The first group covers the home, data, configuration and
 * application folders with their fallbacks, the second the folders named in user-dirs.dirs, the
 * third paths that start with "~". Answers that may hold raw bytes are encoded before the
 * comparison, so a byte replaced on the way shows. The scoped variables have to be in place before
 * the folder is asked for.
 */
#include "common/name_text.h"
#include "fs_fixture.h"
#include "platform/user_folders.h"
#include "scoped_env.h"
#include "shell_home.h"
#include "temp_tree.h"
#include "test_env.h"

#include <QApplication>

// The user's folders are read from the environment as the bytes it holds:
// a folder whose name is not UTF-8 is that folder, never the one Qt's
// conversion would make of it (with U+FFFD for the byte).

namespace {

// Names in a data row the function to ask. The row cannot hold the answer itself, because the
// environment is not set until the test runs.
enum class Folder { Home, Data, Config, ApplicationData };

QString folder(Folder which)
{
    switch (which) {
    case Folder::Home:
        return platform::home_dir();
    case Folder::Data:
        return platform::data_home();
    case Folder::Config:
        return platform::config_home();
    case Folder::ApplicationData:
        return platform::user_data_dir(QStringLiteral("Maker"), QStringLiteral("App"));
    }
    // Reached only with a value outside the enumeration; the cases above return for all four.
    return QString();
}

} // namespace

// Lets the type be kept in a QVariant, which is how Qt Test stores its columns. It has to stand at
// global scope and before the first use.
Q_DECLARE_METATYPE(Folder)
Q_DECLARE_METATYPE(platform::NamedFolder)

class TestUserFolders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folders_come_from_the_environments_bytes_data()
    {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<Folder>("which");
        QTest::addColumn<QByteArray>("expected");
        // The byte e9 followed by nothing is not valid UTF-8, so decoding it the usual way would
        // lose it.
        const QByteArray home = "/u/h\xe9";
        const QByteArray none; // unset
        QTest::newRow("home") << home << none << none << Folder::Home << home;
        // The slash at the end is dropped; a path built as home plus "/x" would otherwise have
        // two.
        QTest::newRow("home with a trailing slash") << home + "/" << none << none << Folder::Home << home;
        // An empty HOME gives the root folder and not an empty path, to which joining a name would
        // give a relative one.
        QTest::newRow("no home") << QByteArray("") << none << none << Folder::Home << QByteArray("/");
        QTest::newRow("data folder") << home << QByteArray("/u/d\xe9") << none << Folder::Data
                                     << QByteArray("/u/d\xe9");
        QTest::newRow("data folder in the home") << home << none << none << Folder::Data << home + "/.local/share";
        // The XDG rules ask for absolute paths, so a relative value counts as not set and the
        // default in the home applies.
        QTest::newRow("relative data folder") << home << QByteArray("d\xe9") << none << Folder::Data
                                              << home + "/.local/share";
        // The maker's and the program's names from folder() are appended in that order to the data
        // folder.
        QTest::newRow("application data") << home << QByteArray("/u/d\xe9") << none << Folder::ApplicationData
                                          << QByteArray("/u/d\xe9/Maker/App");
        QTest::newRow("configuration folder") << home << none << QByteArray("/u/c\xe9") << Folder::Config
                                              << QByteArray("/u/c\xe9");
        // Set but empty is treated like unset, which the data folder's rows cover with a null
        // value.
        QTest::newRow("configuration folder in the home") << home << none << QByteArray("") << Folder::Config
                                                          << home + "/.config";
    }

    void folders_come_from_the_environments_bytes()
    {
        QFETCH(QByteArray, home);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, config);
        QFETCH(Folder, which);
        QFETCH(QByteArray, expected);
        // The three objects have to live until the comparison is done, as folder() reads the
        // variables when it is called.
        const ScopedEnv home_set("HOME", home);
        const ScopedEnv data_set("XDG_DATA_HOME", data);
        const ScopedEnv config_set("XDG_CONFIG_HOME", config);
        // Encoding the answer again shows whether the byte survived the way through text.
        QCOMPARE(fsops::encode(folder(which)), expected);
    }

    void named_folders_come_from_user_dirs_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<platform::NamedFolder>("which");
        QTest::addColumn<QByteArray>("expected"); // "~" for the home folder
        using platform::NamedFolder;
        // $HOME in the file stands for the home folder, and the rest of the value is taken by its
        // bytes.
        QTest::newRow("in the home") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Bureau\xe9\"\n") << NamedFolder::Desktop
                                     << QByteArray("~/Bureau\xe9");
        QTest::newRow("elsewhere") << QByteArray("XDG_DOCUMENTS_DIR=\"/srv/docs\xe9\"\n") << NamedFolder::Documents
                                   << QByteArray("/srv/docs\xe9");
        // The C++ escapes hide the file's text, which is $HOME/a \"b\" between quotes. The
        // backslashes go and the inner quotes stay, giving a folder named a "b". The blanks before
        // the variable are allowed.
        QTest::newRow("escaped") << QByteArray("  XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\"\"\n") << NamedFolder::Downloads
                                 << QByteArray("~/a \"b\"");
        QTest::newRow("the home itself") << QByteArray("XDG_PICTURES_DIR=\"$HOME\"\n") << NamedFolder::Pictures
                                         << QByteArray("~");
        // The file is there but speaks of another folder, so the one asked for gets its default in
        // the home. A commented-out line and a relative path, in the next rows, lead to the same
        // default.
        QTest::newRow("another folder named") << QByteArray("XDG_MUSIC_DIR=\"$HOME/Music\"\n") << NamedFolder::Desktop
                                              << QByteArray("~/Desktop");
        QTest::newRow("commented out") << QByteArray("# XDG_DESKTOP_DIR=\"/x\"\n") << NamedFolder::Desktop
                                       << QByteArray("~/Desktop");
        QTest::newRow("relative") << QByteArray("XDG_DESKTOP_DIR=\"x\"\n") << NamedFolder::Desktop
                                  << QByteArray("~/Desktop");
        // A null QByteArray, which the test tells apart from an empty one and for which it writes
        // no file.
        QTest::newRow("no file") << QByteArray() << NamedFolder::Downloads << QByteArray("~/Downloads");
    }

    // As the file user-dirs.dirs in the configuration folder names them, in
    // a home folder whose name is not UTF-8.
    void named_folders_come_from_user_dirs()
    {
        QFETCH(QByteArray, file);
        QFETCH(platform::NamedFolder, which);
        QFETCH(QByteArray, expected);
        TempTree tree;
        const QByteArray root = fsops::encode(tree.root());
        // Just a name: the test does not make this folder, so the answers have to come from the
        // variables and the file alone.
        const QByteArray home = root + "/h\xe9";
        const ScopedEnv home_set("HOME", home);
        const ScopedEnv config_set("XDG_CONFIG_HOME", root);
        if (!file.isNull())
            fs_fixture::write_file_named(root + "/user-dirs.dirs", file);
        // Only the leading "~" is replaced: "~/Desktop" becomes the home path followed by
        // /Desktop, and "~" alone the home path.
        if (expected.startsWith('~'))
            expected = home + expected.mid(1);
        QCOMPARE(fsops::encode(platform::named_folder(which)), expected);
    }

    // A home reference as a shell reads it: "~name" is the home folder of
    // that user in the system's user database, never a folder of that name
    // beside the home; a name no user has leaves the path as it is.
    void home_references_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // "~" for the home folder
        QTest::newRow("tilde") << "~" << "~";
        QTest::newRow("tilde slash") << "~/docs" << "~/docs";
        // root's home is looked up when the rows are made, since it is not the same on every
        // system.
        QTest::newRow("another user") << "~root/x" << shell_home_of("root") + "/x";
        QTest::newRow("another user alone") << "~root" << shell_home_of("root");
        // Nothing can be put in place of the name, so the path is returned whole and the "~"
        // stays.
        QTest::newRow("no such user") << "~nosuchuser/x" << "~nosuchuser/x";
        // A "~" counts at the start of a path; further in it is an ordinary character of a name.
        QTest::newRow("not leading") << "a/~" << "a/~";
    }

    void home_references()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QByteArray home = "/data/home/ann";
        const ScopedEnv home_set("HOME", home);
        // Narrower than a test for a leading "~", because the expected "~nosuchuser/x" has to be
        // left as it is.
        if (expected.startsWith(QLatin1String("~/")) || expected == QLatin1String("~"))
            expected = QString::fromLatin1(home) + expected.mid(1);
        QCOMPARE(platform::expand_user(path), expected);
    }
};

DIRSCOPE_TEST_MAIN(TestUserFolders)
#include "tst_user_folders.moc"
