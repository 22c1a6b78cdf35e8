#pragma once
// Tests that talk to a local service (X display, sound server, database)
// skip when run by hand without it. scripts/test.sh starts every service and
// sets PN_TEST_REQUIRE_SERVICES=1, so there a missing service is a failure,
// never a silent skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace pn::test {
inline bool servicesRequired()
{
    const char *value = std::getenv("PN_TEST_REQUIRE_SERVICES");
    return value && std::strcmp(value, "1") == 0;
}
} // namespace pn::test

// Use in a void function (SetUp or a test body) in place of GTEST_SKIP(),
// with the reason streamed after it. One expression, as GTEST_SKIP() is.
#define PN_SKIP_WITHOUT_SERVICE()                                                                                      \
    return ::testing::internal::AssertHelper(                                                                          \
               pn::test::servicesRequired() ? ::testing::TestPartResult::kFatalFailure                                \
                                            : ::testing::TestPartResult::kSkip,                                       \
               __FILE__, __LINE__,                                                                                     \
               pn::test::servicesRequired() ? "required service missing (PN_TEST_REQUIRE_SERVICES=1)" : "Skipped") = \
        ::testing::Message()
