// A compiled pattern that must compile: the test fails where it does not.
#ifndef ZYNCH_TESTS_SUPPORT_PATTERN_H
#define ZYNCH_TESTS_SUPPORT_PATTERN_H

#include <gtest/gtest.h>

#include "support/regex_run.h"
#include "zynch.h"

namespace zyn::test {

class Pattern : public CompiledPattern {
public:
    explicit Pattern(const char* pattern, const char* options = "") : CompiledPattern(pattern, options)
    {
        EXPECT_EQ(status(), StatusOk) << pattern;
    }
    ZynPatternState* get() { return state(); }
};

}  // namespace zyn::test

#endif
