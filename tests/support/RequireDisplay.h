#pragma once
// For tests that need a real X server: skipped without DISPLAY, failed instead when
// PYRELOK32_REQUIRE_X is set (the full test run sets it, so a missing server cannot pass there).

#include <QtGlobal>
#include <gtest/gtest.h>

#define REQUIRE_DISPLAY()                                                                          \
    do {                                                                                           \
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {                                              \
            if (!qEnvironmentVariableIsEmpty("PYRELOK32_REQUIRE_X"))                               \
                FAIL() << "no X display";                                                          \
            GTEST_SKIP() << "no X display";                                                        \
        }                                                                                          \
    } while (false)
