#pragma once
// Where the tests find the helper programs, the source tree and the launcher: the paths the build
// compiled in, unless the environment names copies elsewhere (TARNEL_TEST_HELPER_DIR,
// TARNEL_TEST_SOURCE_DIR, TARNEL_TEST_LAUNCHER), as a run under another account does when that
// account may not enter the build folder. Folders end in a separator.
#include <string>

namespace testing_support {

std::string HelperDir();
std::string SourceDir();
std::string LauncherPath();

}  // namespace testing_support
