#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

class CommandSession;

// An error that escapes a command. The session prints it as
// "Error executing NAME: TEXT" and goes on with the next command.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    // As given: what() ends at a NUL a name in it may hold.
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// Base class for all terminal commands.
class Command {
public:
    explicit Command(QString name, QString description = QString())
        : name(std::move(name))
        , description(std::move(description))
    {
    }
    virtual ~Command() = default;

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Runs the command in `session`. `args` are the words after the command
    // name, each with one enclosing pair of matching quotes removed.
    // A command that does not override this fails with an empty message.
    virtual void execute(CommandSession& session, const QStringList& args)
    {
        Q_UNUSED(session);
        Q_UNUSED(args);
        throw CommandError(QString());
    }

    const QString name;
    const QString description;
};
