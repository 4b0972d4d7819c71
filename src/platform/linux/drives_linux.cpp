#include "platform/linux/linux_drives.h"

#include "platform/clean_start.h"
#include "platform/command_processor.h"
#include "platform/environment_text.h"
#include "platform/platform_error.h"
#include "platform/program_start.h"
#include "platform/service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

#include <optional>

namespace platform {

QString Partition::description() const
{
    return QStringLiteral("device='") + device + QStringLiteral("', mountpoint='") + mountpoint
        + QStringLiteral("', fstype='") + fstype + QStringLiteral("', opts='") + opts + QLatin1Char('\'');
}

namespace linux_drives {
namespace {

const QString PROC_MOUNTS = QStringLiteral("/proc/self/mounts");

// The mount table writes " ", "\t", "\n" and "\\" inside a field as "\ooo".
// Nothing when the field's bytes are not text Qt reads back as themselves (a
// mount point whose name is not UTF-8): as text it would name another folder.
std::optional<QString> unescape_field(const QByteArray& field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (const char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                bytes.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        bytes.append(c);
    }
    QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes)
        return std::nullopt;
    return text;
}

QList<Partition> read_partitions(const QString& mounts_file)
{
    QFile file(mounts_file);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read the mount table ") + mounts_file + QStringLiteral(": ")
                    + file.errorString());
    // The proc file reports no size: read it to its end.
    return parse_mount_table(file.readAll());
}

QString read_trimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed();
}

class LinuxDrives final : public Drives {
public:
    LinuxDrives(QString mounts_file, QString sys_root)
        : m_mounts_file(std::move(mounts_file))
        , m_sys_root(std::move(sys_root))
    {
    }

    QList<Partition> partitions() const override { return read_partitions(m_mounts_file); }

    std::optional<int> drive_type(const Partition& partition) const override
    {
        if (!partition.device.startsWith(QStringLiteral("/dev/")))
            return std::nullopt;
        // /dev/disk/by-label/X and /dev/mapper/Y are links to the node whose
        // name sysfs knows.
        const QString node = QFileInfo(partition.device).canonicalFilePath();
        const QString name = QFileInfo(node.isEmpty() ? partition.device : node).fileName();
        const QString entry = m_sys_root + QStringLiteral("/class/block/") + name;
        const QString device_dir = QFileInfo(entry).canonicalFilePath();
        if (device_dir.isEmpty())
            return std::nullopt;
        // A partition's own folder sits inside its disk's folder.
        const QString disk_dir =
            QFileInfo::exists(device_dir + QStringLiteral("/partition")) ? QFileInfo(device_dir).path() : device_dir;
        const bool removable = read_trimmed(disk_dir + QStringLiteral("/removable")) == QLatin1String("1");
        const bool on_usb = disk_dir.contains(QStringLiteral("/usb"));
        return (removable || on_usb) ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }

    std::optional<QString> volume_label(const QString& mountpoint) const override
    {
        const QStorageInfo storage(mountpoint);
        if (!storage.isValid() || !storage.isReady())
            return std::nullopt;
        return storage.name();
    }

private:
    QString m_mounts_file;
    QString m_sys_root;
};

// How long one unmount or power-off may take before the eject gives up.
constexpr int TOOL_TIME_LIMIT_MS = 60000;

struct ToolRun {
    bool ok = false;
    QString detail;
};

ToolRun run_tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    clean_start::set_up(process);
    // The path found along PATH, started by its bytes.
    ProgramStart launch;
    launch.program = program;
    launch.arguments = arguments;
    if (const std::optional<QString> failure = launch.start(process))
        return {false, program + QStringLiteral(": ") + *failure};
    if (!process.waitForFinished(TOOL_TIME_LIMIT_MS)) {
        process.kill();
        process.waitForFinished();
        return {false, program + QStringLiteral(" did not finish within 60 seconds.")};
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {false, output.isEmpty() ? program + QStringLiteral(" failed.") : output};
    return {true, QString()};
}

class LinuxVolume final : public Volume {
public:
    LinuxVolume(Partition partition, std::optional<QString> udisksctl, std::optional<QString> umount)
        : m_partition(std::move(partition))
        , m_udisksctl(std::move(udisksctl))
        , m_umount(std::move(umount))
    {
    }

    // Linux has no lock apart from the unmount itself: the unmount is
    // refused while programs use the file system, as a lock would be.
    bool lock() override
    {
        ToolRun run;
        if (m_udisksctl && on_block_device())
            run = run_tool(*m_udisksctl, {QStringLiteral("unmount"), QStringLiteral("--block-device"), m_partition.device});
        else if (m_umount)
            run = run_tool(*m_umount, {m_partition.mountpoint});
        else
            run = {false, QStringLiteral("udisksctl cannot unmount ") + m_partition.device
                              + QStringLiteral(" and umount is not installed.")};
        m_detail = run.detail;
        return run.ok;
    }

    // The file system came off with the lock.
    bool dismount() override { return true; }

    bool eject() override
    {
        // Without udisksctl the unmounted drive is as far as this system
        // goes: it may be pulled out now.
        if (!m_udisksctl || !on_block_device())
            return true;
        const ToolRun run =
            run_tool(*m_udisksctl, {QStringLiteral("power-off"), QStringLiteral("--block-device"), m_partition.device});
        m_detail = run.detail;
        return run.ok;
    }

    QString detail() const override { return m_detail; }

private:
    bool on_block_device() const { return m_partition.device.startsWith(QStringLiteral("/dev/")); }

    Partition m_partition;
    std::optional<QString> m_udisksctl;
    std::optional<QString> m_umount;
    QString m_detail;
};

class LinuxVolumeControl final : public VolumeControl {
public:
    explicit LinuxVolumeControl(QString mounts_file)
        : m_mounts_file(std::move(mounts_file))
    {
    }

    std::unique_ptr<Volume> open(const QString& drive) override
    {
        const QString search_path = environment_text("PATH");
        const ProgramLookup& lookup = service<ProgramLookup>();
        std::optional<QString> udisksctl = lookup.find_program(QStringLiteral("udisksctl"), search_path);
        std::optional<QString> umount = lookup.find_program(QStringLiteral("umount"), search_path);
        if (!udisksctl && !umount)
            throw Error(QStringLiteral("Neither udisksctl nor umount is installed, so drives cannot be ejected."));

        QString mountpoint = drive;
        while (mountpoint.size() > 1 && mountpoint.endsWith(QLatin1Char('/')))
            mountpoint.chop(1);
        const QList<Partition> mounted = read_partitions(m_mounts_file);
        // The last entry for a mount point is the file system that is seen there.
        for (auto it = mounted.crbegin(); it != mounted.crend(); ++it) {
            if (it->mountpoint == mountpoint)
                return std::make_unique<LinuxVolume>(*it, std::move(udisksctl), std::move(umount));
        }
        throw Error(QStringLiteral("No file system is mounted at ") + drive);
    }

private:
    QString m_mounts_file;
};

} // namespace

QList<Partition> parse_mount_table(const QByteArray& text)
{
    QList<Partition> result;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        const auto device = unescape_field(fields.at(0));
        const auto mountpoint = unescape_field(fields.at(1));
        const auto fstype = unescape_field(fields.at(2));
        const auto opts = unescape_field(fields.at(3));
        // A drive the program could only name by another folder's name is
        // left out, so its entry can never open or eject that folder.
        if (device && mountpoint && fstype && opts)
            result.append({*device, *mountpoint, *fstype, *opts});
    }
    return result;
}

std::unique_ptr<Drives> make_drives(const QString& mounts_file, const QString& sys_root)
{
    return std::make_unique<LinuxDrives>(mounts_file, sys_root);
}

std::unique_ptr<VolumeControl> make_volume_control(const QString& mounts_file)
{
    return std::make_unique<LinuxVolumeControl>(mounts_file);
}

} // namespace linux_drives

Drives& Drives::native()
{
    static const std::unique_ptr<Drives> drives = linux_drives::make_drives(linux_drives::PROC_MOUNTS, QStringLiteral("/sys"));
    return *drives;
}

VolumeControl& VolumeControl::native()
{
    static const std::unique_ptr<VolumeControl> control = linux_drives::make_volume_control(linux_drives::PROC_MOUNTS);
    return *control;
}

} // namespace platform
