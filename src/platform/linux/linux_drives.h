#pragma once

#include "platform/drives.h"

#include <QByteArray>

#include <memory>

// The Linux drive services with their sources named, so tests can point them
// at a mount table and a sysfs tree of their own.
namespace platform::linux_drives {

// The entries of a mount table in the format of /proc/self/mounts, with the
// octal escapes of blanks, tabs, line ends and backslashes undone.
QList<Partition> parse_mount_table(const QByteArray& text);

// `mounts_file` is read for the partitions; `sys_root` stands for /sys.
std::unique_ptr<Drives> make_drives(const QString& mounts_file, const QString& sys_root);

// Unmounts with udisksctl and powers the drive off when udisksctl is on
// PATH, else unmounts with umount. `mounts_file` tells which file system
// is mounted where.
std::unique_ptr<VolumeControl> make_volume_control(const QString& mounts_file);

} // namespace platform::linux_drives
