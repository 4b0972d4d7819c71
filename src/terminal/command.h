#pragma once

#include "platform/text_error.h"

#include <QString>
#include <QStringList>

class CommandSession;

// An error that escapes a command. The session prints it as
// "Error executing NAME: TEXT" and goes on with the next command.
class CommandError : public TextError {
public:
    using TextError::TextError;
    const QString& text() const { return message(); }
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
