#include "ui/shutdown_window.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/wide.h"
#include "resource_ids.h"

struct CShutdownServer::State {
    HWND dialog = nullptr;
    DWORD thread = 0;
    std::wstring message;
};

namespace {

INT_PTR CALLBACK ShutdownDialogProcedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Centres the window on the screen.
void CenterOnScreen(HWND window) {
    RECT bounds{};
    GetWindowRect(window, &bounds);
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CShutdownServer::CShutdownServer(const std::string& message) : state_(std::make_unique<State>()) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    state_->message = platform::win32::Widen(message);
    state_->dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SHUTDOWN), nullptr,
                                        &ShutdownDialogProcedure, 0);
    if (!state_->dialog) return;
    state_->thread = GetCurrentThreadId();
    SetDlgItemTextW(state_->dialog, kTextControlId, state_->message.c_str());
    ShowWindow(state_->dialog, SW_SHOW);
    CenterOnScreen(state_->dialog);
    SendDlgItemMessageW(state_->dialog, kProgressControlId, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SetProgress(0);
}

CShutdownServer::~CShutdownServer() {
    // Only the thread that made the window may destroy it; otherwise it goes with the process.
    if (state_->dialog && GetCurrentThreadId() == state_->thread) DestroyWindow(state_->dialog);
}

void CShutdownServer::SetProgress(int percent) {
    if (!state_->dialog) return;
    SendDlgItemMessageW(state_->dialog, kProgressControlId, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    SetDlgItemTextW(state_->dialog, kTextControlId, state_->message.c_str());
    // The shutdown keeps its thread busy between the steps, with no message loop running: paint
    // the window now, and answer what waits for it (the system's questions, a repaint), so it
    // does not look hung.
    RedrawWindow(state_->dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    MSG message;
    while (PeekMessageW(&message, state_->dialog, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(state_->dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}
