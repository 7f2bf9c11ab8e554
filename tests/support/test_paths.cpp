/*
 * Resolves each test path from its environment override. It falls back to the path compiled into
 * this file only when the run is not staged.
 */
#include "support/test_paths.h"

#include <cstdio>
#include <cstdlib>

#include "platform/environment.h"

namespace testing_support {
namespace {

std::string FromEnvironment(const char* variable, const char* built) {
    const auto value = platform::GetEnvironmentValue(variable);
    // An empty override counts as unset. In a staged run, where TARNEL_TEST_STAGED is exactly "1",
    // the fallback aborts the whole test program instead of returning.
    if (value && !value->empty()) return *value;
    const auto staged = platform::GetEnvironmentValue("TARNEL_TEST_STAGED");
    if (staged && *staged == "1") {
        std::fprintf(stderr, "a test reached into the checkout: %s (%s is not set in a staged run)\n", built,
                     variable);
        std::abort();
    }
    return built;
}

}  // namespace

std::string HelperDir() { return FromEnvironment("TARNEL_TEST_HELPER_DIR", TARNEL_HELPER_DIR); }
std::string SourceDir() { return FromEnvironment("TARNEL_TEST_SOURCE_DIR", TARNEL_SOURCE_DIR); }
std::string LauncherPath() { return FromEnvironment("TARNEL_TEST_LAUNCHER", TARNEL_LAUNCHER_PATH); }
std::string PackToolPath() { return FromEnvironment("TARNEL_TEST_PACK_TOOL", TARNEL_PACK_TOOL_PATH); }

}  // namespace testing_support
