/*
 * Checks that a close posted from another thread runs the window's close handler and makes its
 * event loop return 0, with the runtime folder pointed at a temporary one and then restored.
 */
#include "platform/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/environment.h"
#include "support/temp_folder.h"

namespace {

TEST(MainWindow, CloseRequestFromAnotherThreadRunsTheHandlerAndEndsTheLoop) {
    TempFolder runtime;
    const auto previous = platform::GetEnvironmentValue("TARNEL_RUNTIME_DIR");
    platform::SetEnvironmentValue("TARNEL_RUNTIME_DIR", runtime.Path());

    std::atomic<int> closeCalls{0};
    auto window = platform::MainWindow::Create("Tarnel main window test", [&] { ++closeCalls; });
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->Handle(), 0u);
    window->Hide();
    // The window's own process never counts as another launcher.
    EXPECT_FALSE(platform::RequestCloseOfOtherLauncher("Tarnel main window test"));

    std::thread requester([&] { window->PostClose(); });
    EXPECT_EQ(window->RunEventLoop(), 0);
    requester.join();
    // At least one call is required, so a handler run more than once for the request still passes.
    EXPECT_GE(closeCalls.load(), 1);

    window.reset();
    platform::SetEnvironmentValue("TARNEL_RUNTIME_DIR", previous);
}

}  // namespace
