// The TovaniPC QR pay window on a real X display: the client's payment information opens it, it
// downloads the QR image from the loopback server into the temporary folder and shows it (the
// window is captured into <build>/artifacts/tovanipc_qr_window.png), a newer payment replaces it,
// and every file it downloaded is gone once its window is, also when the window closed while its
// download was still running.
#include "swallowing_port.h"  // winsock2.h, which must come before windows.h

#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstring>
#include <memory>
#include <string>

#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "TovaniPCChannelState.h"
#include "QrImageDownload.h"
#include "TovaniPCQRPayInfoWnd.h"
#include "launcher_windows_fixture.h"
#include "loopback_client.h"
#include "message_pump.h"

using namespace GAMELAUNCHER;
using qvtest::PumpMessagesUntil;

namespace {

constexpr long long kSeconds = 1700000123;

bool FileThere(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A 200 x 200 PNG, white with a black square over its top left quarter and more.
std::string QrPng() {
    Gdiplus::Bitmap image(200, 200, PixelFormat24bppRGB);
    {
        Gdiplus::Graphics g(&image);
        g.Clear(Gdiplus::Color(255, 255, 255));
        Gdiplus::SolidBrush black(Gdiplus::Color(0, 0, 0));
        g.FillRectangle(&black, 0, 0, 120, 120);
        g.FillRectangle(&black, 150, 150, 30, 30);
    }
    CLSID png = {};
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::string buffer(size, '\0');
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(&buffer[0]);
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i)
        if (std::wstring(codecs[i].MimeType) == L"image/png") png = codecs[i].Clsid;
    IStream* stream = nullptr;
    ::CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    image.Save(stream, &png, nullptr);
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &got);
    stream->Release();
    return bytes;
}

std::string PayInfo(const std::string& url, int code = 0) {
    return "{\"code\":" + std::to_string(code) + ",\"data\":{\"qrcode\":{\"png\":\"" + url + "\"}}}";
}

class Tovani : public TovaniPCChannelState {
  public:
    std::shared_ptr<ChannelParams> params = std::make_shared<ChannelParams>();
    explicit Tovani(ChannelSeams seams = ChannelSeams()) : TovaniPCChannelState(seams) {
        params->op_id = "3604";
        params->game_id = "123";
        m_spParams = params;
    }
};

class TovaniQrPayWindowTest : public uitest::LauncherWindowsTest {
  protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        ASSERT_TRUE(loopback.Ready());
        clock.SetUnixSeconds(kSeconds);
    }
    void TearDown() override {
        if (TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current()) ::DestroyWindow(wnd->GetHWND());
        EXPECT_TRUE(QrImageDownload::WaitEnded(20000));
        Gdiplus::GdiplusShutdown(token_);
        LauncherWindowsTest::TearDown();
    }
    std::wstring Target(const char* suffix = "") const {
        return QrImageDownload::TempFolder() + L"3604_123_qrpayinfo_" + std::to_wstring(kSeconds) +
               std::wstring(suffix, suffix + strlen(suffix)) + L".png";
    }
    // What the case's channel is made with.
    ChannelSeams Seams() { return ChannelSeams().WithHost(host).WithClock(clock.Clock()); }
    ULONG_PTR token_ = 0;
    qvtest::Loopback loopback;
    ManualChannelClock clock;
    RecordingChannelHost host;
};

}  // namespace

TEST_F(TovaniQrPayWindowTest, ShowsTheDownloadedImageAndDeletesItOnClose) {
    ASSERT_TRUE(loopback.SetBody("qr.png", QrPng()));
    Tovani ch(Seams());
    ch.ShowQrPayInfo(PayInfo(loopback.Url("qr.png")));
    TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current();
    ASSERT_NE(wnd, nullptr);
    HWND hwnd = wnd->GetHWND();
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_EQ(wnd->PageState(), 1) << "the waiting page until the window itself takes the image";
    wchar_t title[16] = {};
    ::GetWindowTextW(hwnd, title, 16);
    EXPECT_EQ(std::wstring(title), L"\u652F\u4ED8\u4E2D\u5FC3");

    ASSERT_TRUE(PumpMessagesUntil([&] { return wnd->PageState() == 2; }, 15000));
    EXPECT_EQ(wnd->ImagePath(), Target());
    EXPECT_TRUE(FileThere(Target()));
    uitest::Pump(600);
    const COLORREF qr = uitest::CaptureWindow(hwnd, L"tovanipc_qr_window.png", 70, 90);
    EXPECT_LT(GetRValue(qr) + GetGValue(qr) + GetBValue(qr), 120) << "the black corner of the image, not the white square";
    EXPECT_EQ(loopback.RequestsOf("qr.png").size(), 1u);

    ch.HandleAcMsg("qrpayinfo_close", "{}");
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(TovaniPCQRPayInfoWnd::Current(), nullptr);
    EXPECT_FALSE(FileThere(Target()));
}

// A payment while the last window still downloads: the old window goes at once and its download is
// cancelled, leaving no file (and never the new window's, though both began in the same second); a
// payment without an image opens a window that keeps waiting, and the file of the one it replaced
// goes.
TEST_F(TovaniQrPayWindowTest, ANewPaymentReplacesTheWindow) {
    const std::string png = QrPng();
    ASSERT_TRUE(loopback.SetBody("qr.png", png));
    ASSERT_TRUE(loopback.Route({{"path", "slow.png"}, {"delay_ms", 8000}, {"body", "late"}}));
    Tovani ch(Seams());
    ch.ShowQrPayInfo(PayInfo(loopback.Url("slow.png")));
    TovaniPCQRPayInfoWnd* first = TovaniPCQRPayInfoWnd::Current();
    ASSERT_NE(first, nullptr);
    HWND firstHwnd = first->GetHWND();
    EXPECT_EQ(first->DownloadTarget(), Target());

    ch.ShowQrPayInfo(PayInfo(loopback.Url("qr.png")));
    EXPECT_FALSE(::IsWindow(firstHwnd)) << "the old window is closed";
    TovaniPCQRPayInfoWnd* second = TovaniPCQRPayInfoWnd::Current();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->GetHWND(), firstHwnd);
    // The closed window's download was cancelled; while it still ran, its file name stayed its own.
    const std::wstring secondFile = second->DownloadTarget();
    EXPECT_TRUE(secondFile == Target() || secondFile == Target("_2"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return second->PageState() == 2; }, 15000));
    ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
    qvtest::PumpMessagesFor(200);
    EXPECT_TRUE(FileThere(secondFile));
    if (secondFile != Target()) {
        EXPECT_FALSE(FileThere(Target())) << "the closed window's download left nothing";
    }

    HWND secondHwnd = second->GetHWND();
    ch.ShowQrPayInfo(PayInfo(loopback.Url("qr.png"), 1));
    EXPECT_FALSE(::IsWindow(secondHwnd));
    EXPECT_FALSE(FileThere(secondFile));
    TovaniPCQRPayInfoWnd* third = TovaniPCQRPayInfoWnd::Current();
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
    qvtest::PumpMessagesFor(200);
    EXPECT_EQ(third->PageState(), 1) << "no image to load: the waiting page stays";
    EXPECT_EQ(loopback.RequestsOf("qr.png").size(), 1u);
    uitest::Pump(300);
    uitest::Click(third->GetHWND(), third->FindControl(L"closebtn"));
    EXPECT_TRUE(PumpMessagesUntil([] { return TovaniPCQRPayInfoWnd::Current() == nullptr; }, 5000))
        << "the close button closes the window";
}

// Only http and https addresses are fetched: a file address of the client's is never read, even
// when the file exists.
TEST_F(TovaniQrPayWindowTest, OnlyWebAddressesAreFetched) {
    const std::wstring local = QrImageDownload::TempFolder() + L"qv_local_qr.png";
    const std::string png = QrPng();
    HANDLE file = ::CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    ::CloseHandle(file);
    std::string url = "file:///";
    for (wchar_t c : local) url.push_back(c == L'\\' ? '/' : static_cast<char>(c));

    LogCapture log;
    Tovani ch(Seams());
    ch.ShowQrPayInfo(PayInfo(url));
    TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current();
    ASSERT_NE(wnd, nullptr);
    ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
    qvtest::PumpMessagesFor(300);
    EXPECT_EQ(wnd->PageState(), 1);
    EXPECT_FALSE(FileThere(Target()));
    EXPECT_TRUE(log.Holds(L"[mobilegame hall] download qr png error: not a web address"));
    ::SendMessageW(wnd->GetHWND(), WM_CLOSE, 0, 0);
    ::DeleteFileW(local.c_str());
}

// What the client's payment answer carries is read without throwing: a code past 64 bits is no
// success (the window waits without an image), and an answer that never ends is no image: the
// download stops at its limit and leaves no file, with or without a length announced.
TEST_F(TovaniQrPayWindowTest, OversizedCodesAndImagesAreRefused) {
    const long long huge = QrImageDownload::kMaxImageBytes + 1;
    ASSERT_TRUE(loopback.Route({{"path", "huge.png"}, {"gen", {{"size", huge}, {"seed", 3}}}}));
    ASSERT_TRUE(loopback.Route({{"path", "endless.png"}, {"gen", {{"size", huge}, {"seed", 4}}}, {"no_length", true}}));
    ASSERT_TRUE(loopback.SetBody("qr.png", QrPng()));
    struct Case {
        std::string info;
        const char* requested;  // the image asked for, or null
    } cases[] = {
        {"{\"code\":18446744073709551615,\"data\":{\"qrcode\":{\"png\":\"" + loopback.Url("qr.png") + "\"}}}",
         nullptr},
        {"{\"code\":-9223372036854775809,\"data\":{\"qrcode\":{\"png\":\"" + loopback.Url("qr.png") + "\"}}}",
         nullptr},
        {PayInfo(loopback.Url("huge.png")), "huge.png"},
        {PayInfo(loopback.Url("endless.png")), "endless.png"},
    };
    for (const Case& c : cases) {
        Tovani ch(Seams());
        EXPECT_NO_THROW(ch.ShowQrPayInfo(c.info)) << c.info;
        TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current();
        ASSERT_NE(wnd, nullptr) << c.info;
        ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
        qvtest::PumpMessagesFor(200);
        EXPECT_EQ(wnd->PageState(), 1) << c.info;
        EXPECT_FALSE(FileThere(Target())) << c.info;
        if (c.requested) {
            EXPECT_EQ(loopback.RequestsOf(c.requested).size(), 1u) << c.info;
        }
        ::SendMessageW(wnd->GetHWND(), WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(loopback.RequestsOf("qr.png").size(), 0u);
}

// A flood of payments whose images lie at an address that swallows connects: every payment replaces
// the window (whose download is then dropped), the download threads never pass their bound, and
// once the flood stops and the last window goes, every download has ended, far within its limit.
TEST_F(TovaniQrPayWindowTest, APayFloodToAnAddressThatNeverAnswersKeepsTheDownloadsBounded) {
    qvtest::SwallowingPort swallowing;
    ASSERT_TRUE(swallowing.Ready());
    Tovani ch(Seams());
    int most = 0;
    // More payments than the bound: before a replaced window's download ended at once, each left
    // a thread waiting on its connect.
    for (int i = 0; i < QrImageDownload::kMaxRunning + 2; ++i) {
        ch.ShowQrPayInfo(PayInfo(swallowing.Url()));
        most = std::max(most, QrImageDownload::Running());
    }
    EXPECT_LE(most, QrImageDownload::kMaxRunning);
    EXPECT_GT(most, 0);
    TovaniPCQRPayInfoWnd* last = TovaniPCQRPayInfoWnd::Current();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->PageState(), 1) << "waiting, as after a failed download";
    ch.HandleAcMsg("qrpayinfo_close", "{}");
    const DWORD start = ::GetTickCount();
    EXPECT_TRUE(QrImageDownload::WaitEnded(5000)) << QrImageDownload::Running() << " still run";
    std::printf("pay flood: at most %d downloads at once, all ended %lu ms after the last window\n", most,
                ::GetTickCount() - start);
}
