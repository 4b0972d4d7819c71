#include "views/app_start.h"

#include "common/app_identity.h"
#include "platform/service.h"
#include "platform/taskbar_identity.h"
#include "views/main_window/dirscope_app.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <memory>

int run_application(int argc, char** argv)
{
    const QString myappid = QString::fromUtf8(dirscope::APP_AUTHOR) + QLatin1Char('.')
        + QString::fromUtf8(dirscope::APP_NAME) + QLatin1Char('.') + QString::fromUtf8(dirscope::APP_VERSION);
    platform::service<platform::TaskbarIdentity>().set_app_user_model_id(myappid);

    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    std::unique_ptr<DirscopeApp> window;
    try {
        window = std::make_unique<DirscopeApp>();
        window->show();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "Unknown error while building the main window\n");
        return 1;
    }
    return app.exec();
}
