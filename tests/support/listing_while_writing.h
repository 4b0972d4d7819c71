#pragma once

#include "common/file_ops.h"
#include "failing_file_system.h"
#include "fs_fixture.h"
#include "platform/service.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Notes the names the folder `folder` holds (hidden ones too) at the moment
// the first bytes are written or copied to a file in it through the
// file-system seam:
// what a process killed halfway through a save leaves there. Without
// unnamed files, the file system cannot make a file without a name
// (O_TMPFILE), as on FUSE. Put in place for as long as it lives.
class ListingWhileWriting {
public:
    enum class UnnamedFiles { Made, NotMade };

    explicit ListingWhileWriting(const QString& folder, UnnamedFiles unnamed = UnnamedFiles::Made)
    {
        if (unnamed == UnnamedFiles::Made)
            m_file_system = std::make_unique<Listing<fsops::FileSystem>>(folder, m_names);
        else
            m_file_system = std::make_unique<Listing<NoUnnamedFiles>>(folder, m_names);
        m_seam.emplace(*m_file_system);
    }

    // The names seen, sorted; none when nothing was written there.
    const std::optional<QStringList>& names() const { return m_names; }

private:
    template <class Base>
    class Listing : public Base {
    public:
        Listing(const QString& folder, std::optional<QStringList>& names)
            : m_folder(folder)
            , m_names(names)
        {
        }
        int write_data(int fd, const void* data, size_t size) override
        {
            note_writing_to(fd);
            return Base::write_data(fd, data, size);
        }
        int copy_data(int from_fd, int to_fd) override
        {
            note_writing_to(to_fd);
            return Base::copy_data(from_fd, to_fd);
        }

    private:
        void note_writing_to(int fd)
        {
            if (!m_names && fs_fixture::path_of_descriptor(fd).startsWith(m_folder + QLatin1Char('/')))
                m_names = QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::Name);
        }

        QString m_folder;
        std::optional<QStringList>& m_names;
    };

    std::optional<QStringList> m_names;
    std::unique_ptr<fsops::FileSystem> m_file_system;
    std::optional<platform::ScopedOverride<fsops::FileSystem>> m_seam;
};
