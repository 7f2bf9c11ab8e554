/*
 * On Linux the shutdown window is only a terminal progress line: each SetProgress redraws the kept
 * message with the new percentage.
 */
#include "ui/shutdown_window.h"

#include "platform/progress_line.h"

struct CShutdownServer::State {
    std::string message;
};

CShutdownServer::CShutdownServer(const std::string& message) : state_(std::make_unique<State>()) {
    state_->message = message;
}

CShutdownServer::~CShutdownServer() = default;

void CShutdownServer::SetProgress(int percent) { platform::ShowProgressLine(state_->message, percent); }
