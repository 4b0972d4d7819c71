/*
 * Registers an object as Qt's handler for three URL schemes while it lives, and logs the failures
 * platform::open_url reports.
 */
#include "views/desktop_urls.h"

#include "common/log.h"
#include "platform/folder_opener.h"

#include <QDesktopServices>

namespace {

const char* const SCHEMES[] = {"file", "http", "https"};

} // namespace

DesktopUrls::DesktopUrls()
{
    // Qt looks the slot up by this name at run time, so open must keep its name.
    for (const char* scheme : SCHEMES)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

DesktopUrls::~DesktopUrls()
{
    for (const char* scheme : SCHEMES)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void DesktopUrls::open(const QUrl& url)
{
    if (const std::optional<QString> failure = platform::open_url(url))
        dlog::warning(QStringLiteral("Cannot open ") + url.toDisplayString() + QStringLiteral(": ") + *failure);
}
