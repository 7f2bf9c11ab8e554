#include "platform/resources.h"

#include <string_view>

#include "platform/posix/credential_slot.h"
#include "resource_ids.h"

namespace slot = platform::posix::credential_slot;

struct TarnelCredentialSlot {
    unsigned char bytes[slot::kSize];
};
using CredentialSlot = TarnelCredentialSlot;

namespace {

constexpr std::string_view ShippedText(unsigned id) {
    switch (id) {
#define TARNEL_STRING(number, text) \
    case number: return text;
#include "strings.def"
#undef TARNEL_STRING
    default: return {};
    }
}

constexpr void PutField(CredentialSlot& area, std::size_t offset, std::string_view text) {
    area.bytes[offset] = static_cast<unsigned char>(text.size() & 0xFF);
    area.bytes[offset + 1] = static_cast<unsigned char>(text.size() >> 8);
    for (std::size_t i = 0; i < text.size() && i < slot::kTextCapacity; ++i)
        area.bytes[offset + 2 + i] = static_cast<unsigned char>(text[i]);
}

constexpr CredentialSlot ShippedSlot() {
    static_assert(ShippedText(IDS_DB_USER).size() <= slot::kTextCapacity);
    static_assert(ShippedText(IDS_DB_PASSWORD).size() <= slot::kTextCapacity);
    CredentialSlot area{};
    for (std::size_t i = 0; i < slot::kMarkerSize; ++i) area.bytes[i] = static_cast<unsigned char>(slot::kMarker[i]);
    PutField(area, slot::kUserOffset, ShippedText(IDS_DB_USER));
    PutField(area, slot::kPasswordOffset, ShippedText(IDS_DB_PASSWORD));
    return area;
}

}  // namespace

// The stored credentials as the shipped string list has them. A copy of the program may carry
// other texts here (written by the archive tool), so the object is kept in the executable's data
// whatever the optimiser thinks of it and is only ever read through a volatile pointer.
extern "C" {
[[gnu::used]] constinit CredentialSlot tarnel_stored_credentials = ShippedSlot();
}

namespace {

std::string ReadStoredText(std::size_t offset) {
    const volatile unsigned char* area = tarnel_stored_credentials.bytes;
    unsigned char field[slot::kFieldSize];
    for (std::size_t i = 0; i < slot::kFieldSize; ++i) field[i] = area[offset + i];
    return slot::ReadField(field);
}

}  // namespace

namespace platform {

std::string LoadResourceString(unsigned id) {
    if (id == IDS_DB_USER) return ReadStoredText(slot::kUserOffset);
    if (id == IDS_DB_PASSWORD) return ReadStoredText(slot::kPasswordOffset);
    return std::string(ShippedText(id));
}

}  // namespace platform
