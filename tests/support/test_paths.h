#pragma once
// Where the tests find the helper programs, the source tree, the launcher and the packing tool:
// the paths the build compiled in, unless the environment names copies elsewhere
// (TARNEL_TEST_HELPER_DIR, TARNEL_TEST_SOURCE_DIR, TARNEL_TEST_LAUNCHER, TARNEL_TEST_PACK_TOOL),
// as a run under another account does when that account may not enter the build folder. Folders
// end in a separator.
//
// Only this file's source sees the compiled-in paths, so no test can reach into the checkout
// past the overrides. A run that staged copies sets TARNEL_TEST_STAGED=1: a path asked for
// without its override then ends the test program at once, naming the path.
#include <string>

namespace testing_support {

std::string HelperDir();
std::string SourceDir();
std::string LauncherPath();
std::string PackToolPath();

}  // namespace testing_support
