// CXRegistry against the real registry (Windows, under a test key of the current user that is
// deleted afterwards) and against the file-backed store (Linux, in a folder of the test).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/registry.h"
#include "support/registry.h"
#include "support/temp_folder.h"

namespace {

using platform::kKeyAllAccess;
using platform::kRegistryCurrentUser;

// Each test points TARNEL_REGISTRY_ROOT at its own temporary folder and works below a uniquely
// named key under Software, so separate runs do not share keys.
class Registry : public testing::Test {
protected:
    // The members are initialised in the order they are declared, so store_ exists before its path
    // is put in the environment, and the earlier value is saved before it is replaced.
    Registry()
        : oldRoot_(platform::GetEnvironmentValue("TARNEL_REGISTRY_ROOT")),
          base_("Software\\" + testing_support::UniqueName("TarnelTest_")) {
        platform::SetEnvironmentValue("TARNEL_REGISTRY_ROOT", store_.Path());
    }
    // The test key tree is deleted while the variable still names this test's store; the saved
    // value is only restored after that.
    ~Registry() override {
        platform::RegistryDeleteTree(kRegistryCurrentUser, base_);
        platform::SetEnvironmentValue("TARNEL_REGISTRY_ROOT", oldRoot_);
    }

    // With no argument this gives the base key itself; Path("a") gives the base key plus "\a".
    std::string Path(const std::string& below = "") const { return below.empty() ? base_ : base_ + "\\" + below; }

    // A value of another type than REG_SZ, written straight through the platform layer.
    void WriteRaw(const std::string& name, std::uint32_t type, const std::string& bytes) {
        // ASSERT_EQ inside this void helper only returns from the helper; the calling test carries
        // on.
        platform::RegistryKey key = 0;
        ASSERT_EQ(platform::RegistryCreateKey(kRegistryCurrentUser, base_, kKeyAllAccess, key), 0);
        EXPECT_EQ(platform::RegistrySetValue(key, name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size())), 0);
        platform::RegistryCloseKey(key);
    }

    TempFolder store_;
    std::optional<std::string> oldRoot_;
    std::string base_;
};

}  // namespace

TEST_F(Registry, CreateFlagCreatesAMissingKey) {
    CXRegistry missing(kRegistryCurrentUser, Path("new"), false, kKeyAllAccess);
    EXPECT_FALSE(missing.IsOpen());
    // Without the create flag, a missing key leaves the object closed and records the not-found
    // code.
    EXPECT_EQ(missing.LastError(), platform::kRegistryFileNotFound);

    CXRegistry created(kRegistryCurrentUser, Path("new"), true, kKeyAllAccess);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_EQ(created.LastError(), 0);
    EXPECT_EQ(created.KeyPath(), Path("new"));

    // Opening with a different case reaches the same key, because key names are compared without
    // regard to case.
    CXRegistry reopened(kRegistryCurrentUser, Path("NEW"), false, kKeyAllAccess);
    EXPECT_TRUE(reopened.IsOpen());
}

TEST_F(Registry, LeadingAndOneTrailingBackslashAreIgnored) {
    // Two leading backslashes and one trailing backslash are trimmed, so KeyPath matches
    // Path("k").
    CXRegistry writer(kRegistryCurrentUser, "\\\\" + Path("k") + "\\", true, kKeyAllAccess);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_EQ(writer.KeyPath(), Path("k"));
    ASSERT_TRUE(writer.WriteString("v", "same key"));

    std::string text;
    CXRegistry reader(kRegistryCurrentUser, Path("k"), false, kKeyAllAccess);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_TRUE(reader.ReadString("v", text));
    EXPECT_EQ(text, "same key");
}

TEST_F(Registry, KeyPathsFollowTheSystemsRules) {
    // Below the helper's own trimming: doubled and trailing backslashes separate nothing, a
    // leading one is refused, and "/" is part of a name.
    const struct {
        std::string path;
        long result;
    } rows[] = {
        {Path("a\\\\b"), 0}, {Path("a\\b\\"), 0}, {Path("c/d"), 0}, {"\\" + Path("a"), 161},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        platform::RegistryKey key = 0;
        EXPECT_EQ(platform::RegistryCreateKey(kRegistryCurrentUser, row.path, kKeyAllAccess, key), row.result);
        if (key) platform::RegistryCloseKey(key);
    }
    platform::RegistryKey key = 0;
    // Opening "A\B" works because the doubled backslash above made a nested key b under a, and
    // names are matched without regard to case.
    ASSERT_EQ(platform::RegistryOpenKey(kRegistryCurrentUser, Path("A\\B"), kKeyAllAccess, key), 0);
    platform::RegistryCloseKey(key);
    // "c/d" was created as one key name, so there is no key "c".
    EXPECT_EQ(platform::RegistryOpenKey(kRegistryCurrentUser, Path("c"), kKeyAllAccess, key),
              platform::kRegistryFileNotFound);
}

TEST_F(Registry, ReadsStringValues) {
    CXRegistry key(kRegistryCurrentUser, Path(), true, kKeyAllAccess);
    ASSERT_TRUE(key.IsOpen());
    const std::string longText(5000, 'L');
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"plain", "C:\\Program Files\\Tarnel"},
        {"empty", ""},
        {"long", longText},
        {"letters", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"odd/name..", "value of an odd name"},
        {"", "the default value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(key.WriteString(row.name, row.text));
        // The text is preset, so the check shows that each read actually wrote the value.
        std::string text = "unchanged";
        EXPECT_TRUE(key.ReadString(row.name, text));
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(key.LastError(), 0);
    }
    std::string text;
    EXPECT_TRUE(key.ReadString("PLAIN", text));  // names match without regard to case
    EXPECT_EQ(text, "C:\\Program Files\\Tarnel");
    // A null name reads the default value, the same value that was written under the empty name.
    EXPECT_TRUE(key.ReadString(nullptr, text));
    EXPECT_EQ(text, "the default value");
}

TEST_F(Registry, FailedReadsLeaveTheTextAlone) {
    // ReadString refuses any type other than REG_SZ, even when the data is text, as with this
    // expandable string.
    WriteRaw("expand", platform::kRegExpandSz, std::string("%TEMP%\\x") + '\0');
    // A four-byte number, written as a type that is not text.
    WriteRaw("number", platform::kRegDword, std::string("\x2A\0\0\0", 4));
    CXRegistry key(kRegistryCurrentUser, Path(), false, kKeyAllAccess);
    ASSERT_TRUE(key.IsOpen());
    for (const char* name : {"missing", "expand", "number"}) {
        SCOPED_TRACE(name);
        std::string text = "unchanged";
        EXPECT_FALSE(key.ReadString(name, text));
        EXPECT_EQ(text, "unchanged");
    }
    std::string text = "unchanged";
    EXPECT_FALSE(key.ReadString("missing", text));
    EXPECT_EQ(key.LastError(), platform::kRegistryFileNotFound);

    // A default-constructed object holds no key, so both its read and its write fail.
    CXRegistry closed;
    EXPECT_FALSE(closed.ReadString("missing", text));
    EXPECT_FALSE(closed.WriteString("v", "x"));
    // A null text is refused even on an open key.
    EXPECT_FALSE(key.WriteString("v", nullptr));
    EXPECT_EQ(text, "unchanged");
}

TEST_F(Registry, OpenKeyReplacesTheHeldKey) {
    CXRegistry key(kRegistryCurrentUser, Path(), true, kKeyAllAccess);
    ASSERT_TRUE(key.IsOpen());
    const platform::RegistryKey parent = key.Key();

    // Relative to the held key: the child opens first, then the parent is closed.
    ASSERT_TRUE(key.OpenKey(key.Key(), "child", true, kKeyAllAccess));
    EXPECT_EQ(key.KeyPath(), "child");
    EXPECT_NE(key.Key(), parent);
    // Closing the old handle again fails, which shows OpenKey closed it.
    EXPECT_NE(platform::RegistryCloseKey(parent), 0);  // already closed
    ASSERT_TRUE(key.WriteString("v", "in child"));

    std::string text;
    CXRegistry child(kRegistryCurrentUser, Path("child"), false, kKeyAllAccess);
    ASSERT_TRUE(child.ReadString("v", text));
    EXPECT_EQ(text, "in child");

    // A failed open leaves the object closed.
    EXPECT_FALSE(key.OpenKey(kRegistryCurrentUser, Path("absent"), false, kKeyAllAccess));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.KeyPath(), "");
    // A null path fails even when the create flag is set.
    EXPECT_FALSE(key.OpenKey(kRegistryCurrentUser, nullptr, true, kKeyAllAccess));
}

TEST_F(Registry, CloseKeyReportsWhetherAKeyWasOpen) {
    CXRegistry key(kRegistryCurrentUser, Path(), true, kKeyAllAccess);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_TRUE(key.CloseKey());
    EXPECT_FALSE(key.IsOpen());
    // The second close reports false because no key is held any more.
    EXPECT_FALSE(key.CloseKey());
}

// Sub-key names by index, as the Mozilla lookup walks the classes: only the key's own children,
// not its values or deeper keys, and text beyond ASCII intact.
TEST_F(Registry, EnumeratesTheSubKeysOfAKey) {
    // A value under the key shows that enumeration lists only sub-keys.
    WriteRaw("a value", platform::kRegSz, std::string("not a key") + '\0');
    const std::vector<std::string> children = {"alpha", "beta", "gr\xC3\xBC\xC3\x9F" "e", "odd/name.."};
    for (const auto& child : children)
        ASSERT_TRUE(CXRegistry(kRegistryCurrentUser, Path(child), true, kKeyAllAccess).IsOpen());
    // A grandchild is created to show that only direct children are listed.
    ASSERT_TRUE(CXRegistry(kRegistryCurrentUser, Path("beta\\deeper"), true, kKeyAllAccess).IsOpen());

    CXRegistry key(kRegistryCurrentUser, Path(), false, kKeyAllAccess);
    ASSERT_TRUE(key.IsOpen());
    std::vector<std::string> names;
    std::string name;
    long result = 0;
    // At most 10 indices are tried, and the loop stops at the first nonzero result; with four
    // children that is index 4, which must report that there are no more items.
    for (std::uint32_t index = 0; index < 10 && (result = platform::RegistryEnumKey(key.Key(), index, name)) == 0;
         ++index)
        names.push_back(name);
    EXPECT_EQ(result, platform::kRegistryNoMoreItems);
    // The names are sorted so the comparison does not depend on the order of enumeration.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, children);

    CXRegistry empty(kRegistryCurrentUser, Path("alpha"), false, kKeyAllAccess);
    // A key without children reports that there are no more items already at index 0.
    EXPECT_EQ(platform::RegistryEnumKey(empty.Key(), 0, name), platform::kRegistryNoMoreItems);
}
