/*
 * Cuts the tray icon's texts to the notification area's limits, counting UTF-16 units from UTF-8
 * lead bytes, and fills the server name into the close item.
 */
#include "ui/system_tray.h"

#include "config/settings.h"
#include "platform/resources.h"
#include "resource_ids.h"

namespace {

// Length in UTF-16 units of the UTF-8 sequence that starts with this byte.
std::size_t Utf16Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The longest prefix of text that takes at most maxUnits UTF-16 units, cut between characters.
std::string CutToUnits(const std::string& text, std::size_t maxUnits) {
    std::size_t units = 0, at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // With maxUnits 2, "a" followed by a four-byte character needs 3 units, so only "a" is
        // kept.
        if (units + Utf16Units(lead) > maxUnits) break;
        units += Utf16Units(lead);
        at += SequenceLength(lead);
    }
    // A truncated last sequence leaves at past the end; min keeps substr in range.
    return text.substr(0, std::min(at, text.size()));
}

}  // namespace

TrayTexts FitTrayTexts(const std::string& tooltip, const std::string& balloonText, const std::string& balloonTitle) {
    return {CutToUnits(tooltip, 127), CutToUnits(balloonText, 255), CutToUnits(balloonTitle, 63)};
}

std::string CKalvoroSysTray::CloseItemText() const {
    std::string text = platform::LoadResourceString(IDS_TRAY_CLOSE);
    const std::string field = "{SERVERNAME}";
    const std::string name = settings_ ? settings_->ServerName : std::string();
    // Searching resumes after the inserted name, so a name containing the field is not expanded
    // again; without settings the field is simply removed.
    for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + name.size()))
        text.replace(at, field.size(), name);
    return text;
}

void CKalvoroSysTray::AdjustMenu(TrayMenu& menu) { menu.SetItemText(kCloseItemPosition, CloseItemText()); }
