#include "platform/announce.h"

namespace platform {

void AnnounceSite(const std::string&, const std::string&, SiteState, const std::string&) {}

}  // namespace platform
