// The hand-over block of a refused second start: its text is the UTF-8 of the wide command line,
// cut on a character boundary so that the running launcher never reads half a character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "InstanceLink.h"

TEST(InstanceBlock, TextIsCutOnACharacterBoundary) {
    const std::wstring han = L"\u4e2d";          // 3 bytes in UTF-8
    const std::wstring smile = L"\xd83d\xde00";  // U+1F600, 4 bytes in UTF-8
    const struct {
        std::wstring line;
        std::string text;
    } cases[] = {
        {L"abc", "abc"},
        {L"--token=abc caf\u00e9 " + han, "--token=abc caf\xc3\xa9 \xe4\xb8\xad"},
        {std::wstring(2047, L'a'), std::string(2047, 'a')},
        {std::wstring(3000, L'a'), std::string(2047, 'a')},
        // A character that would cross the end is left out whole.
        {std::wstring(2046, L'a') + han, std::string(2046, 'a')},
        {std::wstring(2045, L'a') + smile, std::string(2045, 'a')},
        {std::wstring(2043, L'a') + smile + L"b", std::string(2043, 'a') + "\xf0\x9f\x98\x80"},
        {L"", ""},
    };
    for (const auto& c : cases) {
        InstanceParamBlock block;
        std::memset(&block, 0x7f, sizeof block);
        int32_t length = InstanceLink::FillBlockText(c.line, block);
        std::string text(block.text, strnlen(block.text, sizeof block.text));
        EXPECT_EQ(c.text, text) << c.line.size();
        EXPECT_EQ(static_cast<int32_t>(c.text.size() + 1), length) << c.line.size();
        ASSERT_LT(text.size(), sizeof block.text) << "terminated inside the block";
    }
}
