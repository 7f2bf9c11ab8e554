#include "ui/splash_window.h"

#include <atomic>

#include "platform/progress_line.h"

// No window system is driven: the picture is not shown, and the progress is the terminal's
// progress line labelled with the caption.
struct CSplashWindow::State {
    std::string caption;
    std::atomic<bool> shown{false};  // set on the main thread, read by the start-up and the runner
};

CSplashWindow::CSplashWindow(std::string caption) : state_(std::make_shared<State>()) {
    state_->caption = std::move(caption);
}

CSplashWindow::~CSplashWindow() { Close(); }

bool CSplashWindow::LoadPicture(const std::string&) { return true; }

void CSplashWindow::Show() { state_->shown = true; }

void CSplashWindow::SetProgress(int percent) {
    if (state_->shown) platform::ShowProgressLine(state_->caption, percent);
}

void CSplashWindow::Close() {
    if (!state_->shown.exchange(false)) return;
    platform::EndProgressLine();
}
