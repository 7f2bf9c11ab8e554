/*
 * On Windows both announcements do nothing and return at once.
 */
#include "platform/announce.h"

namespace platform {

void AnnounceSite(const std::string&, const std::string&, SiteState, const std::string&) {}

void AnnounceRunsUntilClosed(const std::string&, const std::string&) {}

}  // namespace platform
