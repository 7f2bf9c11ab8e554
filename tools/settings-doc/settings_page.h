#pragma once
// The settings reference page (docs/settings.md), printed from the table the settings reader
// uses, so the page cannot name a key, section or default the launcher does not read.
#include <string>

std::string SettingsReferencePage();
