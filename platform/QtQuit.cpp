#include "platform/RealPlatform.h"

#include <QCoreApplication>
#include <QMetaObject>

void QtQuitService::PostQuitMessage(int exitCode) {
    // Queued, not immediate: the loop ends once it reaches the request, after what is already
    // queued. Only the first request counts, so that a later one neither changes the code nor
    // ends a later loop.
    if (m_requested || QCoreApplication::instance() == nullptr)
        return;
    m_requested = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); },
        Qt::QueuedConnection);
}
