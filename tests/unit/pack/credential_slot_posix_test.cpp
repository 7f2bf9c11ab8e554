// The Linux launcher's credential area: found by its marker only when it is there once, and
// texts that do not fit are refused.
#ifndef _WIN32
#include <gtest/gtest.h>

#include "pack/launcher_credentials.h"
#include "platform/posix/credential_slot.h"
#include "support/temp_folder.h"

namespace slot = platform::posix::credential_slot;

namespace {

// Builds a credential area as the launcher carries it: kSize zero bytes, the marker copied over
// the start, then each text put at its fixed offset by WriteField, so a test can place the area
// anywhere in an image and read it back.
std::string Area(const std::string& user, const std::string& password) {
    std::string area(slot::kSize, '\0');
    area.replace(0, slot::kMarkerSize, std::string(slot::kMarker, slot::kMarkerSize));
    auto* bytes = reinterpret_cast<unsigned char*>(area.data());
    slot::WriteField(bytes + slot::kUserOffset, user);
    slot::WriteField(bytes + slot::kPasswordOffset, password);
    return area;
}

// Only an image with the marker found exactly once and all kSize bytes after it reads back;
// "twice" holds the marker two times, and "cut short" lacks just the area's last byte.
TEST(CredentialSlot, TheMarkerMustBeThereOnceWithTheWholeAreaAfterIt) {
    TempFolder folder;
    const std::string area = Area("user", "secret");
    struct Case {
        const char* name;
        std::string image;
        bool readable;
    } cases[] = {
        {"once", "head" + area + "tail", true},
        {"at the very end", "head" + area, true},
        {"twice", area + area, false},
        {"cut short", "head" + area.substr(0, slot::kSize - 1), false},
        {"missing", std::string(4096, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // folder.Write returns the image's path, so the same image name is rewritten for each
        // case.
        const auto stored = ReadLauncherCredentials(folder.Write("image", c.image), error);
        EXPECT_EQ(stored.has_value(), c.readable) << error;
        if (stored) {
            EXPECT_EQ(stored->user, "user");
            EXPECT_EQ(stored->password, "secret");
        } else {
            // A refused image must still say why, through the error text.
            EXPECT_FALSE(error.empty());
        }
    }
}

// A text of exactly kTextCapacity characters still fits; one more is refused, and neither the
// destination nor its ".part" file is left behind.
TEST(CredentialSlot, ATextLongerThanTheAreaIsRefusedWithNoCopyLeft) {
    TempFolder folder;
    const std::string image = folder.Write("image", "head" + Area("NONE", "NONE"));
    std::string error;
    EXPECT_TRUE(WriteLauncherCredentials(image, folder.Path("fits"), {std::string(slot::kTextCapacity, 'u'), ""}, false,
                                         error)) << error;
    EXPECT_FALSE(WriteLauncherCredentials(image, folder.Path("long"), {"u", std::string(slot::kTextCapacity + 1, 'p')},
                                          false, error));
    EXPECT_NE(error.find("room for 256"), std::string::npos) << error;
    EXPECT_FALSE(folder.Exists("long"));
    EXPECT_FALSE(folder.Exists("long.part"));
}

}  // namespace
#endif
