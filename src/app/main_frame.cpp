#include "app/main_frame.h"

#include "platform/resources.h"
#include "resource_ids.h"

std::string CMainFrame::WindowText() {
    const std::string templateText = platform::LoadResourceString(IDR_MAINFRAME);
    return "Untitled - " + templateText.substr(0, templateText.find('\n'));
}

bool CMainFrame::Create() {
    window_ = platform::MainWindow::Create(WindowText(), [this] { OnClose(); });
    return window_ != nullptr;
}

void CMainFrame::Hide() {
    if (window_) window_->Hide();
}

int CMainFrame::RunEventLoop() { return window_ ? window_->RunEventLoop() : 0; }

void CMainFrame::PostClose() {
    if (window_) window_->PostClose();
}

void CMainFrame::Destroy() {
    if (window_) window_->Destroy();
}

platform::WindowHandle CMainFrame::Handle() const { return window_ ? window_->Handle() : 0; }

// The running stack (browser, servers, changes to the machine) is stopped here once the
// start-up sequence exists; until then a close request only ends the event loop.
void CMainFrame::OnClose() {}
