#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Device nodes for a test to put a link to in the place of a file. As root
// each is a private node made in `folder` (a character device with the
// system node's numbers), so that a program that wrongly replaced what the
// link leads to would replace only that node, never the system's own;
// otherwise it is the system's node itself, which only root can replace.
// Empty when root cannot make device nodes here.
inline QString private_device(const QString& folder, const char* name, unsigned int major_number,
                              unsigned int minor_number)
{
    const QString system_node = QStringLiteral("/dev/") + QLatin1String(name);
    if (::geteuid() != 0)
        return system_node;
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (QFile::exists(path))
        return path;
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, ::makedev(major_number, minor_number)) != 0)
        return QString();
    return path;
}

// A device that reads as zeros for ever, as /dev/zero does.
inline QString endless_device(const QString& folder)
{
    return private_device(folder, "zero", 1, 5);
}

// A device that reads as empty and drops what is written, as /dev/null does.
inline QString null_device(const QString& folder)
{
    return private_device(folder, "null", 1, 3);
}
