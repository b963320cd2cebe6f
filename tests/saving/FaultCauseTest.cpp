// The words the user reads for each of the platform's own error numbers.
#include "saving/FaultCause.h"
#include "saving/FileSystem.h"

#include "PlatformCauses.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

class Causes : public ::testing::TestWithParam<test::CauseCase> {};

TEST_P(Causes, AreTheUsersWords) {
    EXPECT_EQ(causeText(systemFaultCause(GetParam().error)), GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(Errors, Causes, ::testing::ValuesIn(test::platformCauses()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorbel
