#include <gtest/gtest.h>

#include <cstring>

#include "StandardChannelState.h"
#include "HallCopyDataRecord.h"

using namespace GAMELAUNCHER;

TEST(HallCopyDataRecord, KindsLengthsAndZeroFill) {
    HallCopyDataRecord done = MakeHallCopyDataRecord(HallRecordDone, L"ignored");
    EXPECT_EQ(done.kind, 1);
    EXPECT_EQ(std::wstring(done.text), L"1");
    EXPECT_EQ(done.length, 1);

    HallCopyDataRecord text = MakeHallCopyDataRecord(HallRecordText, L"abc");
    EXPECT_EQ(text.kind, 2);
    EXPECT_EQ(text.length, 3);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&text);
    for (size_t i = 4 + 3 * 2; i < 524; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // Little-endian length at offset 524.
    EXPECT_EQ(bytes[524], 3);
}

TEST(HallCopyDataRecord, LongTextIsCutOnACharacterBoundary) {
    HallCopyDataRecord plain = MakeHallCopyDataRecord(HallRecordText, std::wstring(400, L'x'));
    EXPECT_EQ(plain.length, 259);
    EXPECT_EQ(plain.text[259], L'\0');

    // A surrogate pair across the cut is dropped whole, not split.
    std::wstring text(258, L'y');
    text += L"\xD83D\xDE00";
    text += L"zz";
    HallCopyDataRecord cut = MakeHallCopyDataRecord(HallRecordText, text);
    EXPECT_EQ(cut.length, 258);
    EXPECT_EQ(cut.text[257], L'y');
    EXPECT_EQ(cut.text[258], L'\0');
}

TEST(HallCopyDataRecord, WindowIdAndNoWindow) {
    EXPECT_EQ(ParseHallWindowId(L""), nullptr);
    EXPECT_EQ(ParseHallWindowId(L"abc"), nullptr);
    EXPECT_EQ(ParseHallWindowId(L"1234"), reinterpret_cast<HWND>(static_cast<UINT_PTR>(1234)));
    EXPECT_FALSE(SendHallCopyData(nullptr, HallRecordDone, L""));
}

namespace {
struct ShellRecorder {
    std::vector<std::wstring> opened;
    ChannelShell shell;
    ShellRecorder() {
        shell.openUrl = [this](const std::wstring& url) { opened.push_back(url); };
        shell.startProgram = [](const std::wstring&, const std::wstring&, const std::wstring&) {
            return false;
        };
        ChannelShell::SetForTesting(&shell);
    }
    ~ShellRecorder() { ChannelShell::SetForTesting(nullptr); }
};

class PlainChannel : public StandardChannelState {
  public:
    PlainChannel() : StandardChannelState(L"[test channel]") {}
    size_t MinimumArgCount() const override { return 3; }
};
}  // namespace

TEST(StandardChannel, OpenUrlOpensOnlyDecodedWebAddresses) {
    struct Case {
        std::string params;
        int mode;
        std::wstring opened;  // empty: nothing opened
    } cases[] = {
        {R"({"url":"https://example.com/a?b=1"})", 0, L"https://example.com/a?b=1"},
        {R"({"url":"http%3A%2F%2Fexample.com%2Fpay%3Fx%3D1+2"})", 2, L"http://example.com/pay?x=1 2"},
        {R"({"url":"HTTPS://Example.com/"})", 1, L"HTTPS://Example.com/"},
        {R"({"url":"file:///c:/windows/system32/calc.exe"})", 0, L""},
        {R"({"url":"\\\\server\\share\\run.exe"})", 0, L""},
        {R"({"url":"c:\\windows\\notepad.exe"})", 0, L""},
        {R"({"url":"https%3a%2f%2f"})", 0, L""},
        {R"({"url":""})", 0, L""},
        {R"({"link":"https://example.com/"})", 0, L""},
        {R"({"url":5})", 0, L""},
        {"not json", 0, L""},
    };
    for (const Case& c : cases) {
        ShellRecorder rec;
        PlainChannel hall;
        hall.OpenUrl(c.params, c.mode);
        if (c.opened.empty()) {
            EXPECT_TRUE(rec.opened.empty()) << c.params;
        } else {
            ASSERT_EQ(rec.opened.size(), 1u) << c.params;
            EXPECT_EQ(rec.opened[0], c.opened) << c.params;
        }
    }
}

TEST(StandardChannel, TooFewEntriesIsError103) {
    PlainChannel hall;
    int err = -1;
    EXPECT_FALSE(hall.HandleArgsFrom(L"prog.exe one", &err));
    EXPECT_EQ(err, 103);
    EXPECT_TRUE(hall.HandleArgsFrom(L"prog.exe one two", &err));
    EXPECT_EQ(err, 0);
}
