#include "views/app_start.h"

#include "common/app_identity.h"
#include "platform/clean_start.h"
#include "platform/service.h"
#include "platform/taskbar_identity.h"
#include "views/desktop_urls.h"
#include "views/main_window/dirscope_app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// While the application object is being built, a fatal Qt message (no
// display to draw on, no platform plug-in that loads) ends the start the way
// every failure before the window is shown does: the message on standard
// error and exit code 1, instead of Qt's abort. Other messages go on to the
// handler that was in place.
class FatalStartMessages {
public:
    FatalStartMessages() { s_previous = qInstallMessageHandler(&handle); }
    ~FatalStartMessages() { qInstallMessageHandler(s_previous); }
    FatalStartMessages(const FatalStartMessages&) = delete;
    FatalStartMessages& operator=(const FatalStartMessages&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtFatalMsg) {
            s_previous(type, context, message);
            return;
        }
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        std::fflush(nullptr);
        // Half-built Qt state must not be torn down by exit handlers.
        std::_Exit(1);
    }

    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

int run_application(int argc, char** argv)
{
    // Before anything opens a file: closed standard channels on the null
    // device, a file-size limit and a closed output pipe an error rather
    // than the program's end, and
    // descriptors left open by whoever started the program kept from every
    // program it starts, even one Qt starts on its own. The programs it
    // starts itself are set right in the child as well, descriptors opened
    // later included.
    platform::clean_start::prepare_this_program();
    const QString myappid = QString::fromUtf8(dirscope::APP_AUTHOR) + QLatin1Char('.')
        + QString::fromUtf8(dirscope::APP_NAME) + QLatin1Char('.') + QString::fromUtf8(dirscope::APP_VERSION);
    platform::service<platform::TaskbarIdentity>().set_app_user_model_id(myappid);

    std::unique_ptr<QApplication> app;
    {
        const FatalStartMessages fatal_start_messages;
        app = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Files, folders and links open through an opener found along PATH by
    // its bytes.
    const DesktopUrls desktop_urls;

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
    return QApplication::exec();
}
