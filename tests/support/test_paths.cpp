#include "support/test_paths.h"

#include "platform/environment.h"

namespace testing_support {
namespace {

std::string FromEnvironment(const char* variable, const char* built) {
    const auto value = platform::GetEnvironmentValue(variable);
    return value && !value->empty() ? *value : built;
}

}  // namespace

std::string HelperDir() { return FromEnvironment("TARNEL_TEST_HELPER_DIR", TARNEL_HELPER_DIR); }
std::string SourceDir() { return FromEnvironment("TARNEL_TEST_SOURCE_DIR", TARNEL_SOURCE_DIR); }
std::string LauncherPath() { return FromEnvironment("TARNEL_TEST_LAUNCHER", TARNEL_LAUNCHER_PATH); }

}  // namespace testing_support
