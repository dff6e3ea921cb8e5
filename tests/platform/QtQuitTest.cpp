#include "platform/RealPlatform.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(QtQuitService, SeveralRequestsEndTheLoopOnceWithTheFirstCode) {
    QtQuitService quit;
    quit.PostQuitMessage(-1);
    quit.PostQuitMessage(-1);
    quit.PostQuitMessage(3);
    // Nothing ends before the loop runs: the request is queued.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    fallback.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), -1);

    // No request is left over to end a later loop.
    QTimer::singleShot(200, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
}

} // namespace
