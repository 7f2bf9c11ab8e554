#include "ui/system_tray.h"

// No notification area is driven on Linux: the launcher's start message says how to stop it.
struct CSystemTray::State {};

CSystemTray::CSystemTray() = default;
CSystemTray::~CSystemTray() = default;
bool CSystemTray::CreateIcon(const TrayIconOptions&) { return false; }
bool CSystemTray::RemoveIcon() { return false; }
void CSystemTray::SetCommandHandler(CommandHandler) {}
std::uintptr_t CSystemTray::WindowHandle() const { return 0; }
bool CSystemTray::IconShown() const { return false; }
void CSystemTray::HideFrameToTray(std::uintptr_t, bool) {}
