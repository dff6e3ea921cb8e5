// main() of every Qt test: one QApplication for the whole run. Offscreen tests get
// QT_QPA_PLATFORM=offscreen from CTest; X server tests need DISPLAY and skip without one unless
// PYRELOK32_REQUIRE_X is set (scripts/test sets it, so a missing server fails there).
#include <QApplication>
#include <QtGlobal>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    if (listing ||
        (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
