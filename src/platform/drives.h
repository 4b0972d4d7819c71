#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// One mounted file system, the way the system's mount table lists it.
struct Partition {
    QString device;     // what is mounted ("/dev/sdb1", "tmpfs")
    QString mountpoint; // where it is mounted; the drive's path in the sidebar
    QString fstype;
    QString opts;       // the mount options as one text ("rw,nosuid,...")

    // One line for the logs.
    QString description() const;
};

// A drive's path without the backslashes at its ends, the form drive names
// are shown and opened in: "E:\" gives "E:"; a mount point stays as it is.
inline QString drive_name(const QString& path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == QLatin1Char('\\'))
        ++start;
    while (end > start && path.at(end - 1) == QLatin1Char('\\'))
        --end;
    return path.mid(start, end - start);
}

// The disks and partitions the drive detector and the eject look at.
class Drives {
public:
    // The kinds of drive the detector tells apart.
    static constexpr int DRIVE_FIXED = 3;
    static constexpr int DRIVE_REMOVABLE = 2;

    virtual ~Drives() = default;

    // Every mounted file system, the system's own ones included, in the
    // order the system lists them. Throws platform::Error when the list
    // cannot be read.
    virtual QList<Partition> partitions() const = 0;

    // DRIVE_REMOVABLE when the partition lives on a removable medium or a USB
    // disk, DRIVE_FIXED for any other disk; nothing when the partition is
    // not on a disk the system knows (then its options decide).
    virtual std::optional<int> drive_type(const Partition& partition) const = 0;

    // The volume label of the file system mounted at `mountpoint` (empty
    // when it has none), or nothing when it cannot be read.
    virtual std::optional<QString> volume_label(const QString& mountpoint) const = 0;

    static Drives& native();
};

// One opened volume, held for the steps of an eject. Destroying it closes it.
class Volume {
public:
    virtual ~Volume() = default;

    // Takes the volume for this program alone; false when other programs
    // still use it. Nothing further may be asked of a volume not locked.
    virtual bool lock() = 0;
    // Takes the file system off the volume.
    virtual bool dismount() = 0;
    // Asks the drive to let its medium go, so it can be pulled out safely.
    virtual bool eject() = 0;
    // What the system said about the last step that failed, or empty.
    virtual QString detail() const = 0;
};

// Ejects removable drives.
class VolumeControl {
public:
    virtual ~VolumeControl() = default;

    // Opens the volume of the drive at `drive` (a drive path with any
    // trailing backslashes taken off). Throws platform::Error with the
    // system's reason when it cannot be opened.
    virtual std::unique_ptr<Volume> open(const QString& drive) = 0;

    static VolumeControl& native();
};

} // namespace platform
