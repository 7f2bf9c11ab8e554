// Scrambling is the launcher's descrambling run backwards, for every byte at every key position.
#include "pack/scramble.h"

#include <gtest/gtest.h>

#include "servers/mysql_server.h"

TEST(ScrambleText, EveryByteAtEveryKeyPositionComesBackThroughTheLaunchersDescrambling) {
    const std::string key = kCredentialPassPhrase;
    // 256 and the key's length share no factor, so each byte meets each key position once.
    std::string text(256 * key.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i & 0xFF);
    const std::string scrambled = ScrambleText(text, key);
    EXPECT_EQ(scrambled.size(), text.size());
    EXPECT_EQ(DescrambleText(scrambled, key), text);
    EXPECT_EQ(ScrambleText(DescrambleText(text, key), key), text);
}

TEST(ScrambleText, KnownValuesAndTheirPrintedForms) {
    // 'r' + 'Y' - 48 = 155, 'o' + 'o' - 48 = 174, '0' + 'b' - 48 = 'b'
    EXPECT_EQ(ScrambleText("ro0", kCredentialPassPhrase), "\x9b\xae" "b");
    EXPECT_EQ(ScrambleText("abc", ""), "abc");
    struct Case {
        std::string bytes, hex, escaped;
    } cases[] = {
        {"", "", ""},
        {"A\"\\", "41225c", "A\\\"\\\\"},
        {std::string("\0\x9b" "b7 z", 6), "009b6237207a", "\\x00\\x9b\"\"b7 z"},
        {"\xff\n", "ff0a", "\\xff\\x0a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexText(c.bytes), c.hex);
        EXPECT_EQ(EscapedText(c.bytes), c.escaped);
    }
}
