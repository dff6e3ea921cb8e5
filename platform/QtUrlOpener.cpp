#include "platform/RealPlatform.h"

#include <QDesktopServices>
#include <QUrl>

void QtUrlOpenerService::OpenUrl(const QString& url) {
    // Whether a browser opened is deliberately not looked at.
    (void)QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}
