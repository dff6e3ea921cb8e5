#include "platform/RealPlatform.h"

#include <QCoreApplication>
#include <QMetaObject>

void QtQuitService::PostQuitMessage(int exitCode) {
    // The old call only queued a quit; the loop ended once it reached it. Queue it the same way,
    // once, so that a later request neither changes the code nor ends a later loop.
    if (m_requested || QCoreApplication::instance() == nullptr)
        return;
    m_requested = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); },
        Qt::QueuedConnection);
}
