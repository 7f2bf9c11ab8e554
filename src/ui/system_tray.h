#pragma once
// An icon in the notification area of the taskbar, with a tooltip, a balloon that announces it
// and a context menu.
//
// Windows: the tray is a hidden pop-up window of its own that receives the icon's callback
// message. A right click shows the first pop-up of the menu resource whose id is the icon's id
// (after AdjustMenu); a double click sends the default item's command. The chosen command goes
// to the command handler. An icon the notification area refused or lost (the taskbar restarted:
// "TaskbarCreated") is added again at the taskbar's start and when the work area changes, unless
// it was removed meanwhile; it is removed when the tray object goes.
// Linux: there is no notification area the launcher drives; CreateIcon returns false and every
// other operation does nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CSettings;

// The icon's texts, cut to what the notification area holds: the tooltip to 127 characters, the
// balloon text to 255 and its title to 63 (counted as UTF-16 units, never cutting a character).
struct TrayTexts {
    std::string tooltip;
    std::string balloonText;
    std::string balloonTitle;
};
TrayTexts FitTrayTexts(const std::string& tooltip, const std::string& balloonText, const std::string& balloonTitle);

struct TrayIconOptions {
    unsigned callbackMessage = 0x8000 + 10;  // WM_APP + 10
    std::string tooltip;
    unsigned iconResource = 128;
    unsigned iconId = 131;  // also the id of the context menu resource
    bool hidden = false;
    std::string balloonText;  // no balloon when empty
    std::string balloonTitle;
    unsigned balloonIconFlags = 1;  // information icon
    unsigned balloonTimeoutSeconds = 5;
};

// The context menu as AdjustMenu sees it.
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    // Replaces the text of the item at this position, keeping its command and enabling it.
    virtual void SetItemText(int position, const std::string& text) = 0;
};

class CSystemTray {
public:
    using CommandHandler = std::function<void(unsigned command)>;

    CSystemTray();
    virtual ~CSystemTray();
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    // Creates the tray's window and adds the icon; false when the icon could not be added (the
    // window then still exists and the icon is added again at the next taskbar restart).
    bool CreateIcon(const TrayIconOptions& options);
    // Deletes the icon from the notification area; true when it is gone.
    bool RemoveIcon();
    // Receives the menu's commands (on the tray's thread).
    void SetCommandHandler(CommandHandler handler);
    // The tray's own hidden window (0 before CreateIcon).
    std::uintptr_t WindowHandle() const;
    bool IconShown() const;

    // Hides a window into the notification area: animates it there (when asked or when the
    // system animates minimising), takes it off the taskbar and removes its visible style.
    static void HideFrameToTray(std::uintptr_t window, bool forceAnimation);

    struct State;

protected:
    // Lets a subclass change the context menu before it is shown.
    virtual void AdjustMenu(TrayMenu&) {}

private:
    std::unique_ptr<State> state_;
};

// The launcher's tray icon: its menu's second entry closes the launcher and names the server.
class CKalvoroSysTray : public CSystemTray {
public:
    static constexpr int kCloseItemPosition = 1;

    void SetSettings(const CSettings& settings) { settings_ = &settings; }
    // "Close {SERVERNAME}" (string 129) with the server name put in.
    std::string CloseItemText() const;

protected:
    void AdjustMenu(TrayMenu& menu) override;

private:
    const CSettings* settings_ = nullptr;
};
