#pragma once
// Where the Linux launcher keeps its stored database credentials (strings 32000 and 32001), so
// that a site developer can change them in a copy of the program without a compiler: a marked,
// fixed-size area of the executable's data that a tool finds by its marker and rewrites.
//
// Layout (kSize bytes): the marker, then the user and then the password, each as a 2-byte length
// (little-endian) followed by kTextCapacity bytes of text. The texts are scrambled credentials and
// may hold any byte, zero included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::posix::credential_slot {

inline constexpr char kMarker[] = "tarnel:stored-credentials:1";
inline constexpr std::size_t kMarkerSize = sizeof kMarker;  // with its terminator
inline constexpr std::size_t kTextCapacity = 256;
inline constexpr std::size_t kFieldSize = 2 + kTextCapacity;
inline constexpr std::size_t kUserOffset = kMarkerSize;
inline constexpr std::size_t kPasswordOffset = kUserOffset + kFieldSize;
inline constexpr std::size_t kSize = kPasswordOffset + kFieldSize;

// The text of a field; a length beyond the capacity is cut to it.
inline std::string ReadField(const unsigned char* field) {
    const std::size_t length = static_cast<std::size_t>(field[0] | (field[1] << 8));
    return std::string(reinterpret_cast<const char*>(field + 2), length < kTextCapacity ? length : kTextCapacity);
}

// Writes text into the field; false (nothing written) when it does not fit.
inline bool WriteField(unsigned char* field, std::string_view text) {
    if (text.size() > kTextCapacity) return false;
    field[0] = static_cast<unsigned char>(text.size() & 0xFF);
    field[1] = static_cast<unsigned char>(text.size() >> 8);
    for (std::size_t i = 0; i < kTextCapacity; ++i) field[2 + i] = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    return true;
}

}  // namespace platform::posix::credential_slot
