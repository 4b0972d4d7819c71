#include "common/resource_path.h"

#include "common/paths.h"

#include <QCoreApplication>

QString resource_path(const QString& relative_path)
{
    // applicationDirPath needs the application object; before it exists (or
    // in a process without one) fall back to the current folder.
    const QString program_dir = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : paths::absolute(QStringLiteral("."));
    return paths::join(program_dir, relative_path);
}

QString asset_relative_path(std::initializer_list<const char*> parts)
{
    QString result;
    for (const char* part : parts)
        result = result.isEmpty() ? QString::fromUtf8(part) : paths::join(result, QString::fromUtf8(part));
    return result;
}
