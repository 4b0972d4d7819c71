#pragma once

#include "common/file_ops.h"
#include "file_attributes.h"
#include "fs_fixture.h"
#include "small_file_system.h"

#include <QString>

#include <sys/stat.h>

#include <optional>

// The fixture of the tests that check a save keeps what a file carries:
// the file `file`, given mode 0640, an access ACL and an attribute, and
// bind-mounted over `mount_on` when that is given (as a container gets
// /etc/hosts), for as long as it lives.
class CarriedFile {
public:
    explicit CarriedFile(const QString& file, const QString& mount_on = QString())
    {
        const QByteArray name = fsops::encode(file);
        if (::chmod(name.constData(), 0640) != 0 || !file_attributes::give_acl_and_attribute(name)) {
            m_unusable = QStringLiteral("the test's file system keeps no ACL or attributes");
            return;
        }
        m_mode = fs_fixture::mode_of(file);
        m_attributes = file_attributes::all_of(name);
        if (!mount_on.isEmpty()) {
            m_mount.emplace(file, mount_on);
            if (!m_mount->mounted())
                m_unusable = QStringLiteral("no right to mount here");
        }
    }

    // Why the test cannot run here, or nothing.
    const std::optional<QString>& unusable() const { return m_unusable; }
    // Whether the ACL was given, as the attribute that holds it.
    bool has_acl() const { return m_attributes && m_attributes->contains("system.posix_acl_access"); }
    // Whether the file at `path` has the mode and the attributes, ACL
    // included, the file was given.
    bool carried_by(const QString& path) const
    {
        return fs_fixture::mode_of(path) == m_mode && file_attributes::all_of(fsops::encode(path)) == m_attributes;
    }
    void unmount() { m_mount.reset(); }

private:
    std::optional<QString> m_unusable;
    unsigned m_mode = 0;
    std::optional<QMap<QByteArray, QByteArray>> m_attributes;
    std::optional<BindMount> m_mount;
};
