#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A device that reads as zeros for ever, for a test to put a link to in the
// place of a file. As root it is a private node made in `folder` (the device
// /dev/zero is), so that a program that wrongly replaced what the link leads
// to would replace only that node, never the system's /dev/zero; otherwise it
// is /dev/zero itself, which only root can replace. Empty when root cannot
// make device nodes here.
inline QString endless_device(const QString& folder)
{
    if (::geteuid() != 0)
        return QStringLiteral("/dev/zero");
    const QString path = folder + QStringLiteral("/zero");
    if (QFile::exists(path))
        return path;
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, ::makedev(1, 5)) != 0)
        return QString();
    return path;
}
