// The push notice: shown at once at the bottom right whatever its icon server does, the icon from
// the loopback server (or left as it was), and the hide delays. Icon servers that never end an
// answer or never answer a connect: the UI thread never waits, and nothing they sent stays.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "ImageFileDownload.h"
#include "PushIconDownload.h"
#include "PushWnd.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "loopback_client.h"

using qvtest::Loopback;
using uitest::Pump;

namespace {

void PutBe32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PngChunk(std::string& out, const char* type, const std::string& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBe32(out, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A side x side PNG of one opaque colour (0xRRGGBB): an icon that tells itself apart on screen.
std::string SolidPng(uint32_t rgb, uint32_t side = 48) {
    std::string ihdr;
    PutBe32(ihdr, side);
    PutBe32(ihdr, side);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    std::string raw;
    for (uint32_t y = 0; y < side; ++y) {
        raw.push_back('\0');
        for (uint32_t x = 0; x < side; ++x) {
            raw.push_back(static_cast<char>(rgb >> 16));
            raw.push_back(static_cast<char>((rgb >> 8) & 0xFF));
            raw.push_back(static_cast<char>(rgb & 0xFF));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    PngChunk(png, "IHDR", ihdr);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", "");
    return png;
}

// The colour (0xRRGGBB) the image control paints at its centre.
uint32_t PaintedIconCentre(PushWnd* wnd) {
    wnd->GetPaintManager().UpdateLayout();
    DuiLib::CControlUI* image = wnd->FindControl(L"imgPath");
    const RECT rc = image->GetPos();
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = rc.right;
    bi.bmiHeader.biHeight = -rc.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP dib = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, dib);
    image->DoPaint(dc, rc);
    ::GdiFlush();
    const int x = (rc.left + rc.right) / 2, y = (rc.top + rc.bottom) / 2;
    const uint32_t pixel = static_cast<const uint32_t*>(bits)[y * rc.right + x] & 0xFFFFFF;
    ::SelectObject(dc, old);
    ::DeleteObject(dib);
    ::DeleteDC(dc);
    return pixel;
}

// Files the icon downloads left in the instance's icon folder, the icon itself apart.
std::vector<std::wstring> LeftOverParts(const std::wstring& icon) {
    std::vector<std::wstring> parts;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(icon).parent_path(), ec)) {
        if (entry.path().extension() == L".part") parts.push_back(entry.path().wstring());
    }
    return parts;
}

class PushWndTest : public uitest::LauncherWindowsTest {
protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
        instance = "push-" + std::to_string(::GetCurrentProcessId());
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(PushWnd::IconCachePath(instance)), ec);
    }
    PushWndInfo Info(const std::string& url, const std::string& delay) const {
        PushWndInfo info;
        info.fields[1] = "活动开始";
        info.fields[2] = "The guild war starts in 10 minutes.";
        info.fields[3] = url;
        info.fields[5] = instance;
        info.fields[6] = delay;
        return info;
    }
    // Pumps until the icon download of the notice on show has ended and its result arrived;
    // false when that took longer than the limit.
    bool WaitForIcon(DWORD limitMs = 15000) {
        const DWORD start = ::GetTickCount();
        while (PushWnd::Instance()->IconPending()) {
            if (::GetTickCount() - start > limitMs) return false;
            Pump(10);
        }
        Pump(50);
        return true;
    }
    std::wstring Image() const { return PushWnd::Instance()->FindControl(L"imgPath")->GetBkImage(); }
    std::string IconBytes() const {
        std::ifstream in(std::filesystem::path(DuiLib::CPaintManagerUI::GetInstancePath() + L"res\\img\\push_icon.png"),
                        std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    Loopback lb;
    std::string instance;
};

TEST(PushWndDelayTest, DelayTextToHidePeriod) {
    struct Case {
        const char* delay;
        UINT ms;
    } cases[] = {{"5", 5000}, {"", 10000}, {"abc", 0}, {"12s", 12000}, {"0", 0},
                 {"-3", static_cast<UINT>(-3000)}};  // beyond the largest period: the system clips it
    for (const Case& c : cases) EXPECT_EQ(PushWnd::HideDelayMs(c.delay), c.ms) << "\"" << c.delay << "\"";
}

TEST_F(PushWndTest, ShowsAtOnceWhileASlowIconLoadsAndHidesAfterItsDelay) {
    // A notice that waited for its icon would take the icon's 8 s; making the window alone takes
    // well under a second, and some on a busy machine.
    ASSERT_TRUE(lb.Route({{"path", "slow.png"}, {"delay_ms", 8000}, {"status", 404}}));
    DWORD start = ::GetTickCount();
    PushWnd::Show(Info(lb.Url("slow.png"), "1"));
    DWORD took = ::GetTickCount() - start;
    EXPECT_LT(took, 4000u) << "the notice waited for its icon";
    PushWnd* wnd = PushWnd::Instance();
    ASSERT_NE(wnd, nullptr);
    HWND hwnd = wnd->GetHWND();
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_TRUE(wnd->IconPending());
    EXPECT_EQ(wnd->FindControl(L"wndTitle")->GetText(), L"活动开始");
    EXPECT_EQ(wnd->FindControl(L"wndText")->GetText(), L"The guild war starts in 10 minutes.");
    wchar_t cls[32] = {};
    ::GetClassNameW(hwnd, cls, 32);
    EXPECT_STREQ(cls, L"PushWnd");
    EXPECT_NE(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    RECT work = {}, rc = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.left, work.right - 370);
    EXPECT_EQ(rc.top, work.bottom - 90);
    EXPECT_EQ(rc.right - rc.left, 350);
    EXPECT_EQ(rc.bottom - rc.top, 80);
    // The UI thread keeps running: the one-second delay hides the notice while the icon loads.
    Pump(1500);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    WaitForIcon();
    EXPECT_EQ(Image(), L"file='img_push_icon'");  // the 404 left the skin's image
}

TEST_F(PushWndTest, IconArrivesFromItsUrlAndFailuresLeaveTheImage) {
    ASSERT_TRUE(lb.SetBody("icon.png", IconBytes()));
    PushWnd::Show(Info(lb.Url("icon.png"), ""));
    WaitForIcon();
    const std::wstring cached = PushWnd::IconCachePath(instance);
    EXPECT_EQ(Image(), DuiLib::ImageFileDescription(cached));
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(cached)), IconBytes().size());

    // A URL of 261 bytes is not fetched; one of 260 is.
    std::string base = lb.Url("long/");
    std::string at260 = base + std::string(260 - base.size(), 'a');
    std::string at261 = base + std::string(261 - base.size(), 'b');
    PushWnd::Show(Info(at261, ""));
    EXPECT_FALSE(PushWnd::Instance()->IconPending());
    PushWnd::Show(Info(at260, ""));
    WaitForIcon();
    auto requests = lb.Requests();
    int longRequests = 0;
    for (const auto& r : requests) {
        std::string path = r["path"];
        if (path.find("/long/") != std::string::npos) {
            ++longRequests;
            EXPECT_EQ(path.find("bbb"), std::string::npos);
        }
    }
    EXPECT_EQ(longRequests, 1) << requests.dump();
    EXPECT_EQ(Image(), DuiLib::ImageFileDescription(cached));  // the failed (404) fetch left the last icon
    EXPECT_TRUE(::IsWindowVisible(PushWnd::Instance()->GetHWND()));
}

// The icon address comes from the game: only http and https. A file:// address would copy a local
// file, or on Windows reach a network share with the player's credentials.
TEST_F(PushWndTest, IconOnlyFromWebAddresses) {
    std::wstring icon = DuiLib::CPaintManagerUI::GetInstancePath() + L"res\\img\\push_icon.png";
    std::string fileUrl = "file:///" + WideToUtf8(icon);
    for (char& c : fileUrl) {
        if (c == '\\') c = '/';
    }
    const std::wstring cached = PushWnd::IconCachePath(instance);
    for (const std::string& url : {fileUrl, std::string("FILE://localhost/") + fileUrl.substr(8),
                                   std::string("ftp://127.0.0.1/i.png")}) {
        PushWnd::Show(Info(url, ""));
        const std::wstring before = Image();
        EXPECT_FALSE(PushWnd::Instance()->IconPending()) << url;
        WaitForIcon();
        EXPECT_EQ(Image(), before) << url;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cached))) << url;
    }
    ASSERT_TRUE(lb.SetBody("icon.png", IconBytes()));
    std::string web = lb.Url("icon.png");
    PushWnd::Show(Info("HTTP" + web.substr(4), ""));  // the scheme in any case
    WaitForIcon();
    EXPECT_EQ(Image(), DuiLib::ImageFileDescription(cached));
}

TEST_F(PushWndTest, CloseButtonHidesAndANewNoticeShowsAgain) {
    PushWnd::Show(Info(std::string(300, 'x'), "abc"));
    HWND hwnd = PushWnd::Instance()->GetHWND();
    // A delay without a number hides at the system's shortest period.
    Pump(300);
    EXPECT_FALSE(::IsWindowVisible(hwnd));

    PushWnd::Show(Info(std::string(300, 'x'), "1"));
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    uitest::Click(hwnd, PushWnd::Instance()->FindControl(L"closeBtn"));
    Pump(50);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    // The pending timer still fires later; the window stays hidden and usable.
    Pump(1200);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    PushWnd::Show(Info(std::string(300, 'x'), "10"));
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_EQ(PushWnd::Instance()->Notice().fields[6], "10");
}

// A title and text longer than the labels can show are cut before they reach them (a label
// measures its whole text at every paint), never between the halves of a character outside the
// basic plane; shorter ones arrive whole.
TEST_F(PushWndTest, TitleAndTextAreCutToWhatTheLabelsShow) {
    const struct {
        std::string title, text;
        std::wstring shownTitle, shownText;
    } cases[] = {
        {"活动开始", "short", L"活动开始", L"short"},
        {std::string(10000, 'T'), std::string(10000, 'x'), std::wstring(PushWnd::kTitleChars, L'T') + L"\u2026",
         std::wstring(PushWnd::kTextChars, L'x') + L"\u2026"},
        // U+1F600 is two UTF-16 units: the one that would be cut in half goes whole.
        {std::string(PushWnd::kTitleChars - 1, 'T') + "\xF0\x9F\x98\x80", std::string(PushWnd::kTextChars, 'x'),
         std::wstring(PushWnd::kTitleChars - 1, L'T') + L"\u2026", std::wstring(PushWnd::kTextChars, L'x')},
    };
    for (const auto& c : cases) {
        PushWndInfo info = Info(std::string(300, 'x'), "10");
        info.fields[1] = c.title;
        info.fields[2] = c.text;
        PushWnd::Show(info);
        EXPECT_EQ(c.shownTitle, PushWnd::Instance()->FindControl(L"wndTitle")->GetText()) << c.title.size();
        EXPECT_EQ(c.shownText, PushWnd::Instance()->FindControl(L"wndText")->GetText()) << c.text.size();
    }
}

// A notice after the window was destroyed makes a new window and shows in it.
TEST_F(PushWndTest, DestroyedWindowIsMadeAgainByTheNextNotice) {
    PushWnd::Show(Info(std::string(300, 'x'), "10"));
    HWND first = PushWnd::Instance()->GetHWND();
    ASSERT_TRUE(::IsWindow(first));
    ::DestroyWindow(first);
    EXPECT_EQ(nullptr, PushWnd::Instance());
    PushWnd::Show(Info(std::string(300, 'x'), "10"));
    ASSERT_NE(nullptr, PushWnd::Instance());
    HWND second = PushWnd::Instance()->GetHWND();
    EXPECT_TRUE(::IsWindowVisible(second));
    EXPECT_EQ(PushWnd::Instance()->FindControl(L"wndText")->GetText(), L"The guild war starts in 10 minutes.");
}

// An icon address that answers without end: the download ends at its size cap, the file it wrote
// goes, and the skin's icon stays. The UI thread keeps running meanwhile.
TEST_F(PushWndTest, AnEndlessIconEndsAtItsCapAndLeavesNoFile) {
    const long long huge = 1LL << 40;
    ASSERT_TRUE(lb.Route({{"path", "endless.png"},
                          {"gen", {{"size", huge}, {"seed", 4}}},
                          {"no_length", true},
                          {"rate", 512 * 1024}}));
    PushWnd::Show(Info(lb.Url("endless.png"), "30"));
    EXPECT_TRUE(WaitForIcon(60000)) << "the endless download never ended";
    EXPECT_EQ(Image(), L"file='img_push_icon'");
    const std::wstring cached = PushWnd::IconCachePath(instance);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cached)));
    EXPECT_TRUE(LeftOverParts(cached).empty());
}

// Thirty notices whose icon host swallows connects, then one whose icon answers: no notice waits
// for an icon, at most a few downloads run at once, the newest notice's icon shows, and every
// download ends by its cancel or its connect limit leaving no file.
TEST_F(PushWndTest, IconHostsThatNeverAnswerNeverHoldTheWindowAndTheNewestIconWins) {
    ASSERT_TRUE(lb.SetBody("red.png", SolidPng(0xFF0000)));
    const DWORD start = ::GetTickCount();
    int most = 0;
    for (int i = 0; i < 30; ++i) {
        PushWnd::Show(Info(lb.BlackholeUrl("hole" + std::to_string(i) + ".png"), "30"));
        most = std::max(most, PushIconDownload::Running());
    }
    PushWnd::Show(Info(lb.Url("red.png"), "30"));
    const DWORD took = ::GetTickCount() - start;
    // Each waited about a second before (a cancel ends a connect at its next look): 30 s and more.
    EXPECT_LT(took, 15000u) << "the notices waited for their icons";
    EXPECT_LE(most, PushIconDownload::kMaxRunning);
    ASSERT_TRUE(WaitForIcon(30000));
    const std::wstring cached = PushWnd::IconCachePath(instance);
    EXPECT_EQ(Image(), DuiLib::ImageFileDescription(cached));
    EXPECT_EQ(PaintedIconCentre(PushWnd::Instance()), 0xFF0000u);
    EXPECT_TRUE(PushIconDownload::WaitEnded((PushIconDownload::kConnectLimitSeconds + 20) * 1000));
    EXPECT_TRUE(LeftOverParts(cached).empty());
    std::printf("31 notices shown in %lu ms\n", took);
}

namespace {

// The lines written to the process log while it lives (the log on, no file).
class LogLines {
  public:
    LogLines() {
        Lines().clear();
        SetLogDebugSink([](const wchar_t* text) { Lines().push_back(text ? text : L""); });
        OpenLog(true, false, nullptr);
    }
    ~LogLines() {
        OpenLog(false, false, nullptr);
        SetLogDebugSink(nullptr);
    }
    bool Holds(const std::wstring& text) const {
        for (const std::wstring& line : Lines())
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    }

  private:
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
};

}  // namespace

// An error page answered with status 200 is no icon: the skin's icon stays (not a blank square),
// and the log says why the icon is not shown. An icon kept under a folder whose name holds "=" (an
// install folder D:\Games=Demo\) is drawn.
TEST_F(PushWndTest, AnIconThatIsNoImageKeepsTheSkinIconAndAnIconUnderEqualsIsDrawn) {
    LogLines log;
    instance = "push=eq-" + std::to_string(::GetCurrentProcessId());
    const std::wstring cached = PushWnd::IconCachePath(instance);
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(cached), ec);
    ASSERT_TRUE(lb.Route({{"path", "page.png"},
                          {"body", "<html><body>Service unavailable</body></html>"},
                          {"headers", {{"Content-Type", "text/html"}}}}));
    PushWnd::Show(Info(lb.Url("page.png"), "30"));
    const uint32_t skinIcon = PaintedIconCentre(PushWnd::Instance());
    ASSERT_TRUE(WaitForIcon());
    EXPECT_EQ(Image(), L"file='img_push_icon'");
    EXPECT_EQ(PaintedIconCentre(PushWnd::Instance()), skinIcon);
    EXPECT_TRUE(log.Holds(L"[push wnd] the icon is not shown: a format the kit does not measure"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cached)));
    EXPECT_TRUE(LeftOverParts(cached).empty());

    ASSERT_TRUE(lb.SetBody("green.png", SolidPng(0x00C800)));
    PushWnd::Show(Info(lb.Url("green.png"), "30"));
    ASSERT_TRUE(WaitForIcon());
    EXPECT_EQ(Image(), DuiLib::ImageFileDescription(cached));
    EXPECT_EQ(PaintedIconCentre(PushWnd::Instance()), 0x00C800u);
}

// The icon is decoded once, by its download: the window caches that bitmap under the icon's name
// and paints it, and keeps the skin's images (it used to decode the file to check it, drop every
// cached image, and decode the icon and the skin's images again at the next paint).
TEST_F(PushWndTest, AnIconIsDecodedOnce) {
    ASSERT_TRUE(lb.SetBody("blue.png", SolidPng(0x0000FF)));
    PushWnd::Show(Info(lb.Url("missing.png"), "30"));
    ASSERT_TRUE(WaitForIcon());
    const HWND hwnd = PushWnd::Instance()->GetHWND();
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);  // every skin image cached
    const uint64_t before = DuiLib::CDecodedImage::DecodesSoFar();
    PushWnd::Show(Info(lb.Url("blue.png"), "30"));
    ASSERT_TRUE(WaitForIcon());
    EXPECT_EQ(PaintedIconCentre(PushWnd::Instance()), 0x0000FFu);
    ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(DuiLib::CDecodedImage::DecodesSoFar() - before, 1u);
}

// A large icon is scaled once, by its download, to the image control's 48 x 48: the window caches
// that and paints it without scaling (1024 x 1024 into 48 x 48 took 23 ms at every paint).
TEST_F(PushWndTest, ALargeIconIsCachedAtTheImageControlsSize) {
    ASSERT_TRUE(lb.SetBody("large.png", SolidPng(0xC80000, 1024)));
    PushWnd::Show(Info(lb.Url("large.png"), "30"));
    ASSERT_TRUE(WaitForIcon());
    PushWnd* wnd = PushWnd::Instance();
    SIZE cached = {};
    ASSERT_TRUE(wnd->GetPaintManager().GetImageSize(PushWnd::IconCachePath(instance), cached));
    EXPECT_EQ(cached.cx, 48);
    EXPECT_EQ(cached.cy, 48);
    EXPECT_EQ(PaintedIconCentre(wnd), 0xC80000u);
}

// A burst of notices, as a game sends in a loop: each shows at once, but the burst starts one icon
// download besides the first notice's, the newest's, and the newest icon is the one painted.
TEST_F(PushWndTest, ABurstOfNoticesFetchesOnlyTheNewestIcon) {
    const int burst = 300;
    const std::string newest = "burst/" + std::to_string(burst - 1) + ".png";
    ASSERT_TRUE(lb.SetBody(newest, SolidPng(0x0000FF)));
    for (int i = 0; i < burst; ++i) PushWnd::Show(Info(lb.Url("burst/" + std::to_string(i) + ".png"), "30"));
    PushWnd* wnd = PushWnd::Instance();
    EXPECT_EQ(wnd->FindControl(L"wndTitle")->GetText(), L"活动开始");
    ASSERT_TRUE(WaitForIcon(30000));
    EXPECT_LE(wnd->IconDownloadsStarted(), 2) << "the first notice's download and the newest's";
    EXPECT_EQ(PaintedIconCentre(wnd), 0x0000FFu);
    int newestFetched = 0;
    for (const auto& r : lb.Requests()) {
        if (r["path"].get<std::string>().find(newest) != std::string::npos) ++newestFetched;
    }
    EXPECT_EQ(newestFetched, 1);
    EXPECT_TRUE(PushIconDownload::WaitEnded(30000));
    EXPECT_TRUE(LeftOverParts(PushWnd::IconCachePath(instance)).empty());
}

}  // namespace

// The decodes of a pool of downloads take turns: a download whose file came waits for the turn the
// running decode holds; dropped meanwhile (a newer notice or payment), it decodes nothing and says
// so, and leaves no file; one still wanted decodes once the turn is free.
TEST_F(PushWndTest, ADownloadDroppedWhileItWaitsForItsDecodeTurnDecodesNothing) {
    ASSERT_TRUE(lb.SetBody("turn.png", SolidPng(0x00FF00)));
    DownloadPlaces places(4, 8);
    ASSERT_TRUE(places.BeginDecode([] { return true; }));  // another image decodes
    const uint64_t decodes = DuiLib::CDecodedImage::DecodesSoFar();
    const ImageFileDownload::Limits limits{1 << 20, 10, 60, PushWnd::kIconPixelLimit, SIZE{48, 48}, false};
    const std::wstring folder = PushWnd::IconCachePath(instance);
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 1500 && !done(); ++i) ::Sleep(10);
        return done();
    };
    struct Run {
        ImageFileDownload download;
        ImageFileDownload::Result result{};
        std::atomic<bool> ended{false};
        std::thread thread;
        Run(DownloadPlaces& places, const std::wstring& file, const ImageFileDownload::Limits& limits,
            const std::string& url)
            : download(places, file, limits) {
            thread = std::thread([this, url] {
                result = download.Run(url);
                ended = true;
            });
        }
    };

    ASSERT_TRUE(places.Take());
    Run dropped(places, folder + L".turn1.part", limits, lb.Url("turn.png"));
    EXPECT_TRUE(waitFor([&] { return places.DecodesWaiting() == 1; })) << "its file came and it waits for the turn";
    dropped.download.Drop();
    const bool gaveUp = waitFor([&] { return dropped.ended.load(); });
    if (!gaveUp) places.EndDecode();  // let it end before the test does
    dropped.thread.join();
    EXPECT_TRUE(gaveUp) << "the dropped download still waited for the turn";
    EXPECT_TRUE(dropped.result.decodeSkipped);
    EXPECT_EQ(DuiLib::CDecodedImage::DecodesSoFar(), decodes) << "a dropped image was decoded";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dropped.download.file())));
    dropped.download.Place().ThreadEnded();

    ASSERT_TRUE(places.Take());
    Run wanted(places, folder + L".turn2.part", limits, lb.Url("turn.png"));
    EXPECT_TRUE(waitFor([&] { return places.DecodesWaiting() == 1; }));
    places.EndDecode();
    EXPECT_TRUE(waitFor([&] { return wanted.ended.load(); }));
    wanted.thread.join();
    EXPECT_TRUE(wanted.result.ok);
    EXPECT_FALSE(wanted.result.decodeSkipped);
    EXPECT_EQ(DuiLib::CDecodedImage::DecodesSoFar(), decodes + 1);
    EXPECT_EQ(places.MostDecodesAtOnce(), 1);
    DuiLib::CDecodedImage image;
    EXPECT_FALSE(wanted.download.Take(&image).empty());
    EXPECT_EQ(image.GetWidth(), 48);
    ::DeleteFileW(wanted.download.file().c_str());
    wanted.download.Place().ThreadEnded();
}
