// The WM_COPYDATA record to a partner hall window, sent to a live window (the hall window double,
// on a thread of its own as the hall's window lives in another program), and the three halls'
// messengers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "HallCopyDataRecord.h"
#include "HallMessenger.h"
#include "HallWindowDouble.h"
#include "RecordingChannelShell.h"

using namespace GAMELAUNCHER;

TEST(HallCopyDataRecord, KindsLengthsAndZeroFill) {
    // The done kind takes no text from its caller: L"ignored" is passed in, yet the record carries
    // L"1" with length 1.
    HallCopyDataRecord done = MakeHallCopyDataRecord(HallRecordDone, L"ignored");
    EXPECT_EQ(done.kind, 1);
    EXPECT_EQ(std::wstring(done.text), L"1");
    EXPECT_EQ(done.length, 1);

    HallCopyDataRecord text = MakeHallCopyDataRecord(HallRecordText, L"abc");
    EXPECT_EQ(text.kind, 2);
    EXPECT_EQ(text.length, 3);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&text);
    // The text starts after the four-byte kind, and "abc" takes six bytes, so bytes 10 to 523 are
    // the unused rest of the 260-unit text field. They must be zero, or leftover memory would
    // travel to another program.
    for (size_t i = 4 + 3 * 2; i < 524; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // Little-endian length at offset 524.
    EXPECT_EQ(bytes[524], 3);
}

TEST(HallCopyDataRecord, LongTextIsCutOnACharacterBoundary) {
    // Of the 400 units only 259 are kept, because the last of the 260 places is reserved for the
    // terminator.
    HallCopyDataRecord plain = MakeHallCopyDataRecord(HallRecordText, std::wstring(400, L'x'));
    EXPECT_EQ(plain.length, 259);
    EXPECT_EQ(plain.text[259], L'\0');

    // A surrogate pair across the cut is dropped whole, not split.
    std::wstring text(258, L'y');
    // The 258 units before it fill indexes 0 to 257, so the pair's halves fall on 258 and 259. A
    // plain cut at 259 units would keep the first half alone; the length therefore drops to 258.
    text += L"\xD83D\xDE00";
    text += L"zz";
    HallCopyDataRecord cut = MakeHallCopyDataRecord(HallRecordText, text);
    EXPECT_EQ(cut.length, 258);
    EXPECT_EQ(cut.text[257], L'y');
    EXPECT_EQ(cut.text[258], L'\0');
}

TEST(HallCopyDataRecord, WindowIdTexts) {
    auto id = [](long long v) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(v)); };
    EXPECT_EQ(ParseHallWindowId(L""), nullptr);
    EXPECT_EQ(ParseHallWindowId(L"abc"), nullptr);
    EXPECT_EQ(ParseHallWindowId(L"1234"), id(1234));
    EXPECT_EQ(ParseHallWindowId(L"  +1234x9"), id(1234));  // blanks, a sign, digits up to the first other
    EXPECT_EQ(ParseHallWindowId(L"-5"), id(-5));
    // At this level a null window is a failed send, whereas a messenger without a hall window
    // reports success.
    EXPECT_FALSE(SendHallCopyData(nullptr, HallRecordDone, L""));
}

TEST(HallCopyDataRecord, ALiveHallReceivesBothKinds) {
    HallWindowDouble hall;
    ASSERT_NE(hall.Hwnd(), nullptr);
    EXPECT_TRUE(SendHallCopyData(hall.Hwnd(), HallRecordDone, L"ignored"));
    EXPECT_TRUE(SendHallCopyData(hall.Hwnd(), HallRecordText, L"token-\u4e2d"));
    ASSERT_TRUE(hall.WaitForRecords(2, 5000));
    auto records = hall.Records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.wParam, reinterpret_cast<WPARAM>(hall.Hwnd()));  // the hall's own handle
        // Four bytes of kind, 520 of text and four of length. The size is the same for both kinds,
        // however short the text.
        EXPECT_EQ(r.cbData, 528u);
        EXPECT_EQ(r.dwData, static_cast<ULONG_PTR>(r.kind));
        EXPECT_TRUE(r.zeroAfterText);
    }
    EXPECT_EQ(records[0].kind, 1);
    EXPECT_EQ(records[0].text, L"1");
    EXPECT_EQ(records[0].length, 1);
    EXPECT_EQ(records[1].kind, 2);
    EXPECT_EQ(records[1].text, L"token-\u4e2d");
    // The length counts UTF-16 units, not bytes: six for "token-" and one for the Chinese
    // character.
    EXPECT_EQ(records[1].length, 7);
}

// A hung hall window holds the launcher's UI thread no longer than the send's time limit.
TEST(HallCopyDataRecord, AHungHallDoesNotHoldTheSender) {
    HallWindowDouble hall;
    hall.SetHung(true);
    const auto start = std::chrono::steady_clock::now();
    // The last argument is the time limit in milliseconds. The bound of four seconds below is far
    // looser, so a busy machine does not fail the test.
    EXPECT_FALSE(SendHallCopyData(hall.Hwnd(), HallRecordDone, L"", 300));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(4));
    hall.SetHung(false);
    EXPECT_TRUE(SendHallCopyData(hall.Hwnd(), HallRecordText, L"after", 5000));
    ASSERT_TRUE(hall.WaitForRecords(1, 5000));
    // Only the newest record is compared, so it does not matter whether the record that timed out
    // was recorded as well.
    EXPECT_EQ(hall.Records().back().text, L"after");
}

TEST(HallMessenger, RecordsGoToTheWindowOfTheWinIdText) {
    HallWindowDouble hall;
    struct Case {
        const char* what;
        HallMessenger* messenger;
        // The done notice is a callback because the halls name it differently: Dunmore's goes
        // through NotifyGameExit, yet it must produce the same kind 1 record.
        std::function<void()> done;
    } cases[] = {
        {"Ostra", &OstraHallMessenger::GetInstance(), [] { OstraHallMessenger::GetInstance().NotifyDone(); }},
        {"Pellow", &PellowHallMessenger::GetInstance(), [] { PellowHallMessenger::GetInstance().NotifyDone(); }},
        {"Dunmore", &DunmoreHallMessenger::GetInstance(), [] { DunmoreHallMessenger::GetInstance().NotifyGameExit(); }},
    };
    // One hall window serves all three messengers and keeps every record, so this running total
    // goes 2, 4, 6, and the current pair sits at expected - 2 and expected - 1.
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.messenger->SetHallWindow(hall.WinIdText());
        ASSERT_EQ(c.messenger->HallWindow(), hall.Hwnd());
        c.done();
        EXPECT_TRUE(c.messenger->SendText(L"tok"));
        expected += 2;
        ASSERT_TRUE(hall.WaitForRecords(expected, 5000));
        auto records = hall.Records();
        EXPECT_EQ(records[expected - 2].kind, 1);
        EXPECT_EQ(records[expected - 1].kind, 2);
        EXPECT_EQ(records[expected - 1].text, L"tok");
        // Without a hall window nothing is sent, and the call still succeeds.
        c.messenger->SetHallWindow(L"");
        EXPECT_TRUE(c.messenger->NotifyDone());
        EXPECT_TRUE(c.messenger->SendText(L"lost"));
        // The messengers come from GetInstance and are used again by other tests, so no state of
        // this case may stay behind.
        c.messenger->Reset();
    }
    // Leaves time for a record sent by mistake to arrive before the final count, which must still
    // be 6.
    Sleep(100);
    EXPECT_EQ(hall.Records().size(), expected);
}

TEST(HallMessenger, LiveWindowCheckOfTheWinIdText) {
    HallWindowDouble hall;
    EXPECT_EQ(ParseLiveHallWindowId(hall.WinIdText()), hall.Hwnd());
    // ParseHallWindowId would turn this text into a handle without asking whether the window
    // exists; the live check returns null instead.
    EXPECT_EQ(ParseLiveHallWindowId(L"12"), nullptr);  // no such window
    EXPECT_EQ(ParseLiveHallWindowId(L""), nullptr);
}

TEST(HallMessenger, PageRoutesTakeWebAddressesOnly) {
    RecordingChannelShell recorder;
    ChannelShell& shell = recorder.Shell();
    OstraHallMessenger::GetInstance().OpenUrl(shell, "https://h/a%20b");
    OstraHallMessenger::GetInstance().OpenPayUrl(shell, "https://h/pay");
    // False does not mean the address was refused here: the page still shows up in the recorded
    // calls below.
    EXPECT_FALSE(PellowHallMessenger::GetInstance().OpenUrl(shell, "http://p/u"));
    DunmoreHallMessenger::GetInstance().OpenPage(shell, "https://d/pay");
    DunmoreHallMessenger::GetInstance().OpenPageSized(shell, "https://d/page");
    // None of these six calls may leave a line in the recorder. The login page opened afterwards
    // has to follow directly on Dunmore's sized page.
    for (const char* bad : {"file:///c:/x.html", "javascript:alert(1)", ""}) {
        OstraHallMessenger::GetInstance().OpenUrl(shell, bad);
        DunmoreHallMessenger::GetInstance().OpenPage(shell, bad);
    }
    OstraHallMessenger::GetInstance().OpenLoginPage(shell, "https://h/login", nullptr);
    // The whole list is compared, so an extra, missing or reordered call fails the test. It also
    // shows that %20 is passed on undecoded.
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{
                                 "openUrlWindow https://h/a%20b 1200 850 0",
                                 "openUrlWindow https://h/pay 1200 850 0",
                                 "openUrlWindow http://p/u 1200 850 0",
                                 "openWebViewPage https://d/pay",
                                 "openUrlWindow https://d/page 1200 850 0",
                                 "openLoginPage https://h/login",
                             }));
}
