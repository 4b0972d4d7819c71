#include "platform/service.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {
namespace {

class LinuxUserFolders final : public UserFolders {
public:
    QString user_data_dir(const QString& author, const QString& application) const override
    {
        return data_home() + QLatin1Char('/') + author + QLatin1Char('/') + application;
    }

    QString home_dir() const override { return QDir::homePath(); }
};

} // namespace

QString data_home()
{
    // GenericDataLocation honours XDG_DATA_HOME and does not depend on the
    // application's own name, which the program deliberately leaves unset.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : base;
}

UserFolders& UserFolders::native()
{
    static LinuxUserFolders folders;
    return folders;
}

QString user_data_dir(const QString& author, const QString& application)
{
    return service<UserFolders>().user_data_dir(author, application);
}

QString home_dir()
{
    return service<UserFolders>().home_dir();
}

} // namespace platform
