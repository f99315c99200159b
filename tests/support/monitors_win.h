// The projector tests need a second monitor. On a desktop with one they skip,
// except under ./test, which sets two up and says so with
// OSTREL_REQUIRE_TWO_MONITORS: a run that lost its second monitor must fail
// there rather than look green.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#define OSTREL_NEED_TWO_MONITORS(have)                                                              \
    do {                                                                                            \
        if (!(have)) {                                                                              \
            if (std::getenv("OSTREL_REQUIRE_TWO_MONITORS"))                                         \
                FAIL() << "two monitors were set up for this run, but the desktop has fewer";       \
            GTEST_SKIP() << "needs two monitors (tools/with-wine --two-monitors)";                   \
        }                                                                                           \
    } while (0)
