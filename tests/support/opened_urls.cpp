/*
 * Installs one object as QDesktopServices' handler for each scheme in a shared table, so the
 * destructor removes exactly what the constructor set.
 */
#include "opened_urls.h"

#include <QDesktopServices>

namespace {

const char* const SCHEMES[] = {"file", "http", "https"};

} // namespace

OpenedUrls::OpenedUrls()
{
    for (const char* scheme : SCHEMES)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

OpenedUrls::~OpenedUrls()
{
    for (const char* scheme : SCHEMES)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void OpenedUrls::open(const QUrl& url)
{
    urls.append(url);
}
