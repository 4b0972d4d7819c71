#pragma once

#include <QByteArrayList>
#include <QIODevice>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

namespace platform {

// Starts a program with its path, its arguments, its working folder and its
// environment handed over as the bytes fsops::encode gives. QProcess turns
// each of them into bytes its own way, which makes a byte kept from a name
// that is not UTF-8 into another name: a command would act on another file,
// or run in another folder. Here everything is made into bytes before the
// program starts, and the child enters its folder and runs the program
// itself.
class ProgramStart {
public:
    // The program's path, used as it stands (no search along PATH).
    QString program;
    // The arguments after the program's name, which is the first word the
    // program gets.
    QStringList arguments;
    // The folder the program runs in; this program's own when none.
    std::optional<QString> folder;
    // "NAME=value" entries; this program's own environment when none.
    std::optional<QByteArrayList> environment;

    // Starts `process` and waits until the program runs. The channels set
    // on `process` stay in force, and so does its child-process modifier,
    // which runs first in the child; the program, arguments, working folder
    // and environment set on `process` are not used. Returns why the program
    // could not be started (a word or an environment entry holds a NUL, which
    // a program cannot be given, and nothing is started; the folder could
    // not be entered, the program not run, or QProcess's own failure), or
    // nothing; a program that could not be started has ended, and `process`
    // told nobody of that end.
    std::optional<QString> start(QProcess& process, QIODevice::OpenMode mode = QIODevice::ReadWrite) const;

    // This program's own environment, with `overrides` laid over it (a NUL
    // in one is kept, and start refuses it).
    static QByteArrayList environment_with(const QMap<QString, QString>& overrides);

    // This program's own environment as text: names and values in the text
    // form of names, so that one taken from here gives back its bytes.
    static QMap<QString, QString> system_environment();
};

} // namespace platform
