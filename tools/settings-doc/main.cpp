// settings-doc: prints the settings reference page; "settings-doc > docs/settings.md" renews it.
#include <cstdio>

#include "settings-doc/settings_page.h"

int main() {
    const std::string page = SettingsReferencePage();
    return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}
