#pragma once

#include "platform/drives.h"
#include "platform/platform_error.h"
#include "platform/service.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QStringList>

#include <optional>

// A drive list a test controls, in place of the system's while it lives.
// Each partition enumeration takes the next scan of `scans` (the last one
// again once all are used); a scan without a value fails.
class FakeDrives final : public platform::Drives {
public:
    struct Drive {
        QString mountpoint;
        std::optional<int> type;          // nothing: the options decide
        std::optional<QString> label;     // nothing: the label cannot be read
        QString opts = QStringLiteral("rw");
    };
    using Scan = std::optional<QList<Drive>>;

    explicit FakeDrives(QList<Scan> scans = {QList<Drive>{}})
        : m_scans(std::move(scans))
    {
    }

    void set_scans(QList<Scan> scans)
    {
        QMutexLocker lock(&m_mutex);
        m_scans = std::move(scans);
        m_next = 0;
    }

    int enumerations() const
    {
        QMutexLocker lock(&m_mutex);
        return m_enumerations;
    }

    QList<platform::Partition> partitions() const override
    {
        QMutexLocker lock(&m_mutex);
        ++m_enumerations;
        const Scan scan = m_scans.at(std::min<qsizetype>(m_next, m_scans.size() - 1));
        if (m_next < m_scans.size())
            ++m_next;
        if (!scan)
            throw platform::Error(QStringLiteral("the partition table cannot be read"));
        m_current = *scan;
        QList<platform::Partition> result;
        for (const Drive& drive : *scan)
            result.append({QStringLiteral("/dev/fake"), drive.mountpoint, QStringLiteral("vfat"), drive.opts});
        return result;
    }

    std::optional<int> drive_type(const platform::Partition& partition) const override
    {
        const Drive* drive = find(partition.mountpoint);
        return drive ? drive->type : std::nullopt;
    }

    std::optional<QString> volume_label(const QString& mountpoint) const override
    {
        const Drive* drive = find(mountpoint);
        return drive ? drive->label : std::nullopt;
    }

private:
    const Drive* find(const QString& mountpoint) const
    {
        QMutexLocker lock(&m_mutex);
        for (const Drive& drive : std::as_const(m_current)) {
            if (drive.mountpoint == mountpoint)
                return &drive;
        }
        return nullptr;
    }

    mutable QMutex m_mutex;
    QList<Scan> m_scans;
    mutable qsizetype m_next = 0;
    mutable QList<Drive> m_current;
    mutable int m_enumerations = 0;
    platform::ScopedOverride<platform::Drives> m_in_place{*this};
};

// Volumes a test controls: records every step ("open E:", "lock", ...,
// "close"), answers each as told, and can hold the lock step until released.
class FakeVolumeControl final : public platform::VolumeControl {
public:
    std::optional<QString> open_error;
    bool lock_ok = true;
    bool eject_ok = true;
    QString detail_text;
    bool hold_lock = false;

    QStringList steps() const
    {
        QMutexLocker lock(&m_mutex);
        return m_steps;
    }

    // Lets a held lock step go on.
    void release() { m_release.release(); }

    std::unique_ptr<platform::Volume> open(const QString& drive) override
    {
        record(QStringLiteral("open ") + drive);
        if (open_error)
            throw platform::Error(*open_error);
        return std::make_unique<Volume>(*this);
    }

private:
    class Volume final : public platform::Volume {
    public:
        explicit Volume(FakeVolumeControl& owner)
            : m_owner(owner)
        {
        }
        ~Volume() override { m_owner.record(QStringLiteral("close")); }
        bool lock() override
        {
            m_owner.record(QStringLiteral("lock"));
            // Bounded, so a test that fails before releasing cannot hang.
            if (m_owner.hold_lock)
                m_owner.m_release.tryAcquire(1, 10000);
            return m_owner.lock_ok;
        }
        bool dismount() override
        {
            m_owner.record(QStringLiteral("dismount"));
            return true;
        }
        bool eject() override
        {
            m_owner.record(QStringLiteral("eject"));
            return m_owner.eject_ok;
        }
        QString detail() const override { return m_owner.detail_text; }

    private:
        FakeVolumeControl& m_owner;
    };

    void record(const QString& step)
    {
        QMutexLocker lock(&m_mutex);
        m_steps.append(step);
    }

    mutable QMutex m_mutex;
    QStringList m_steps;
    QSemaphore m_release;
    platform::ScopedOverride<platform::VolumeControl> m_in_place{*this};
};
