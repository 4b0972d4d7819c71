#pragma once

#include "common/file_ops.h"
#include "failing_file_system.h"
#include "file_size_limit.h"
#include "platform/service.h"

#include <QString>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

// The end of a write failing, for as long as it lives, in one of two ways:
// the disk fills up before the file is whole (no file may grow past `room`
// bytes), or the close that finishes a file fails (EDQUOT, as a network
// file system says it at the close) for files whose path holds `where`.
// Without unnamed files, the file system cannot make a file without a
// name besides (O_TMPFILE).
class WriteEndFailure {
public:
    static inline const QString DISK_FULL = QStringLiteral("the disk full");
    static inline const QString CLOSE_FAILS = QStringLiteral("the close fails");

    enum class UnnamedFiles { Made, NotMade };

    // A column "failure" and a row for each way, "the disk full" one byte
    // short of the whole file.
    static void add_rows()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("the last byte short") << DISK_FULL;
        QTest::newRow("the close fails") << CLOSE_FAILS;
    }

    WriteEndFailure(const QString& failure, qint64 room, const QString& where,
                    UnnamedFiles unnamed = UnnamedFiles::Made)
    {
        const bool made = unnamed == UnnamedFiles::Made;
        if (failure == CLOSE_FAILS && made)
            m_file_system = std::make_unique<FailingFileSystem>(QStringLiteral("close_file"), where, EDQUOT);
        else if (failure == CLOSE_FAILS)
            m_file_system = std::make_unique<NoUnnamedFilesFailing>(QStringLiteral("close_file"), where, EDQUOT);
        else if (!made)
            m_file_system = std::make_unique<NoUnnamedFiles>();
        if (m_file_system)
            m_seam.emplace(*m_file_system);
        if (failure != CLOSE_FAILS)
            m_limit.emplace(rlim_t(room));
    }

    // The system's reason for `failure`, as the program says it.
    static QString reason(const QString& failure)
    {
        return QString::fromLocal8Bit(std::strerror(failure == CLOSE_FAILS ? EDQUOT : EFBIG));
    }

private:
    std::unique_ptr<fsops::FileSystem> m_file_system;
    std::optional<platform::ScopedOverride<fsops::FileSystem>> m_seam;
    std::optional<FileSizeLimit> m_limit;
};
