/*
 * Gathers facts about the running machine from the kernel, the environment and the account
 * database. Nothing is cached, so each call asks the system afresh. A fact that cannot be had is
 * thrown as a FactError with its reason, while the drive mask is simply reported as absent.
 */
#include "platform/service.h"
#include "platform/environment_text.h"
#include "platform/system_facts.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {
namespace {

QString errno_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// "12345.67" (seconds, as /proc/uptime gives them) in milliseconds, read
// exactly as written rather than through a floating-point number.
std::optional<quint64> seconds_text_to_ms(const QByteArray& text)
{
    const qsizetype dot = text.indexOf('.');
    bool ok = false;
    // Without a dot the whole text is the number; empty text fails the conversion and so gives
    // nothing.
    const quint64 whole = text.left(dot < 0 ? text.size() : dot).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    quint64 ms = whole * 1000;
    if (dot >= 0) {
        // Cut or padded to three digits: "12345.67" gives "67", then "670", so the result is 12345
        // * 1000 + 670 = 12345670. Further digits are dropped, not rounded.
        const QByteArray fraction = text.mid(dot + 1).left(3).leftJustified(3, '0');
        const quint64 part = fraction.toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        ms += part;
    }
    return ms;
}

class LinuxSystemFacts final : public SystemFacts {
public:
    quint64 milliseconds_since_boot() const override
    {
        QFile file(QStringLiteral("/proc/uptime"));
        if (!file.open(QIODevice::ReadOnly))
            throw FactError(QStringLiteral("cannot read /proc/uptime: ") + file.errorString());
        const QByteArray first = file.readAll().trimmed().split(' ').value(0);
        const std::optional<quint64> ms = seconds_text_to_ms(first);
        if (!ms)
            throw FactError(QStringLiteral("/proc/uptime holds no uptime"));
        return *ms;
    }

    std::optional<quint32> logical_drive_mask() const override { return std::nullopt; }

    VolumeSpace volume_space(const QByteArray& path) const override
    {
        struct statvfs info {};
        if (::statvfs(path.constData(), &info) != 0)
            throw FactError(errno_text(errno));
        // statvfs counts blocks in fragment units; the block size stands in only where the
        // fragment size is zero.
        const auto unit = qint64(info.f_frsize ? info.f_frsize : info.f_bsize);
        VolumeSpace space;
        space.total = qint64(info.f_blocks) * unit;
        // Used and free need not add up to the total: with 100 blocks, 30 free and 25 of them
        // available, 70 are used and 25 free.
        space.used = (qint64(info.f_blocks) - qint64(info.f_bfree)) * unit;
        // What the user may still write: root's reserve is not free to others.
        space.free = qint64(info.f_bavail) * unit;
        return space;
    }

    QString login_name() const override
    {
        for (const char* name : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
            const QString value = environment_text(name);
            if (!value.isEmpty())
                return value;
        }
        const uid_t uid = ::getuid();
        // getpwuid returns null for a missing entry as well as for a failure; a cleared errno lets
        // the message below add a cause only for the latter.
        errno = 0;
        if (const passwd* entry = ::getpwuid(uid))
            return QString::fromLocal8Bit(entry->pw_name);
        const int error = errno;
        QString text = QStringLiteral("no account entry for user id ") + QString::number(uid);
        if (error != 0)
            text += QStringLiteral(" (") + errno_text(error) + QLatin1Char(')');
        throw FactError(text);
    }
};

} // namespace

SystemFacts& SystemFacts::native()
{
    static LinuxSystemFacts facts;
    return facts;
}

} // namespace platform
