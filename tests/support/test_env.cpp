/*
 * Gives a test process a temporary home and finds the program's executables. One folder, made on
 * first use, is shared by the setup, which creates its subfolders and points the environment
 * variables at them, and by test_home().
 */
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir& root_dir()
{
    // Being static, the folder lasts until the process exits, when its destructor removes it.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dirscope-test-XXXXXX"));
    return dir;
}

void set_env(const char* name, const QString& value)
{
    qputenv(name, value.toLocal8Bit());
}

} // namespace

void prepare_test_environment()
{
    QTemporaryDir& root = root_dir();
    if (!root.isValid())
        qFatal("cannot create the test's temporary home");
    const QString home = root.path() + QStringLiteral("/home");
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        QDir(root.path()).mkpath(QString::fromLatin1(sub));
    // The XDG base directory specification asks for a runtime folder that only its owner can
    // enter, mode 0700.
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    set_env("HOME", home);
    set_env("XDG_CONFIG_HOME", root.path() + QStringLiteral("/config"));
    set_env("XDG_DATA_HOME", root.path() + QStringLiteral("/data"));
    set_env("XDG_CACHE_HOME", root.path() + QStringLiteral("/cache"));
    set_env("XDG_RUNTIME_DIR", root.path() + QStringLiteral("/runtime"));
    // A platform already chosen in the environment wins, so a test can still be run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        set_env("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
}

QString test_home()
{
    return root_dir().path() + QStringLiteral("/home");
}

QString program_dir()
{
    const QString from_env = qEnvironmentVariable("DIRSCOPE_BIN_DIR");
    // The variable takes precedence over the folder of the running test.
    if (!from_env.isEmpty())
        return from_env;
    // The tests are built beside the program. Unlike applicationDirPath,
    // this works before the application object exists and after it has gone.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}
