#pragma once

#include "recording_session.h"
#include "temp_tree.h"
#include "terminal/command.h"

#include <QFile>
#include <QStringList>

#include <unistd.h>

// Builds a fixture tree from short specs and runs one command on it.
//   "dir/"          a folder
//   "name=text"     a file holding text ("name" alone: an empty file)
//   "name@target"   a symbolic link storing target
namespace command_fixture {

inline void build(TempTree& tree, const QStringList& specs)
{
    for (const QString& spec : specs) {
        const qsizetype at = spec.indexOf(QLatin1Char('@'));
        if (at > 0) {
            const QString link_path = tree.path(spec.left(at));
            const qsizetype slash = spec.left(at).lastIndexOf(QLatin1Char('/'));
            if (slash > 0)
                tree.make_dir(spec.left(slash));
            if (::symlink(spec.mid(at + 1).toUtf8().constData(), QFile::encodeName(link_path).constData()) != 0)
                qFatal("command_fixture: cannot link %s", qPrintable(link_path));
            continue;
        }
        if (spec.endsWith(QLatin1Char('/'))) {
            tree.make_dir(spec);
            continue;
        }
        const qsizetype eq = spec.indexOf(QLatin1Char('='));
        if (eq < 0)
            tree.write_file(spec, QByteArray());
        else
            tree.write_file(spec.left(eq), spec.mid(eq + 1).toUtf8());
    }
}

// "<root>" in `text` stands for the tree's root.
inline QString expand(const TempTree& tree, QString text)
{
    return text.replace(QStringLiteral("<root>"), tree.root());
}

// Runs `command` once and returns the screen text; `calls` gets the number
// of print_output calls it made.
inline QString run(Command& command, RecordingSession& session, const QStringList& args, int* calls = nullptr)
{
    session.clear();
    command.execute(session, args);
    if (calls)
        *calls = int(session.captured().size());
    return session.screen();
}

} // namespace command_fixture
