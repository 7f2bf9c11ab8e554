#include "platform/resources.h"

namespace platform {

std::string LoadResourceString(unsigned id) {
    switch (id) {
#define TARNEL_STRING(number, text) \
    case number: return text;
#include "strings.def"
#undef TARNEL_STRING
    default: return {};
    }
}

}  // namespace platform
