// The TovaniPC QR pay window on a real X display: the client's payment information opens it, it
// downloads the QR image from the loopback server into the temporary folder and shows it (the
// window is captured into <build>/artifacts/tovanipc_qr_window.png), a newer payment replaces it,
// and every file it downloaded is gone once its window is, also when the window closed while its
// download was still running.
#include "swallowing_port.h"  // winsock2.h, which must come before windows.h

#include <objidl.h>
#include <psapi.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <json/json.h>

#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "TovaniPCChannelState.h"
#include "QrImageDownload.h"
#include "TovaniPCQRPayInfoWnd.h"
#include "duilib/UIDecodedImage.h"
#include "foundation/base64.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "loopback_client.h"
#include "message_pump.h"
#include "partner_peer_client.h"

using namespace GAMELAUNCHER;
using qvtest::PumpMessagesUntil;

namespace {

constexpr long long kSeconds = 1700000123;

bool FileThere(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A side x side PNG (200 by default), white with a black square over its top left quarter and more.
std::string QrPng(int side = 200) {
    Gdiplus::Bitmap image(side, side, PixelFormat24bppRGB);
    {
        Gdiplus::Graphics g(&image);
        g.Clear(Gdiplus::Color(255, 255, 255));
        Gdiplus::SolidBrush black(Gdiplus::Color(0, 0, 0));
        g.FillRectangle(&black, 0, 0, side * 3 / 5, side * 3 / 5);
        g.FillRectangle(&black, side * 3 / 4, side * 3 / 4, side * 3 / 20, side * 3 / 20);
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

// A plain frame of the desktop client (header: version 1000, flags 0, body length; little-endian).
std::string PlainFrame(const std::string& json) {
    std::string out;
    for (uint32_t v : {1000u, 0u, static_cast<uint32_t>(json.size())})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out + json;
}

// The client's payment message (msg_id 5) with the payment information as its text member.
std::string PaymentMessage(const std::string& url) {
    Json::Value message(Json::objectValue);
    message["msg_id"] = 5;
    message["qrpayinfo"] = PayInfo(url);
    return Json::FastWriter().write(message);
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

// A payment while the window still downloads the last one: the window stays and takes the newer
// payment over; the older download is cancelled at once, leaving no file (and never the newer one's,
// though both began in the same second), and the newer one, within the gap, starts once the gap is
// over. A payment without an image keeps the window waiting, and the last image goes at once: no
// code that is no longer to be paid stays on show.
TEST_F(TovaniQrPayWindowTest, ANewPaymentTakesTheWindowOver) {
    const std::string png = QrPng();
    ASSERT_TRUE(loopback.SetBody("qr.png", png));
    ASSERT_TRUE(loopback.Route({{"path", "slow.png"}, {"delay_ms", 8000}, {"body", "late"}}));
    LogCapture log;
    Tovani ch(Seams());
    ch.ShowQrPayInfo(PayInfo(loopback.Url("slow.png")));
    TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current();
    ASSERT_NE(wnd, nullptr);
    const HWND hwnd = wnd->GetHWND();
    EXPECT_EQ(wnd->DownloadTarget(), Target());

    ch.ShowQrPayInfo(PayInfo(loopback.Url("qr.png")));
    ASSERT_EQ(TovaniPCQRPayInfoWnd::Current(), wnd) << "the open window takes the newer payment";
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_EQ(wnd->DownloadTarget(), L"") << "the older download is gone at once";
    EXPECT_TRUE(wnd->PaymentWaiting()) << "within the gap the newer payment waits";
    EXPECT_EQ(wnd->PageState(), 1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return wnd->PageState() == 2; }, 15000));
    const std::wstring secondFile = wnd->ImagePath();
    EXPECT_TRUE(secondFile == Target() || secondFile == Target("_2")) << secondFile.c_str();
    ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
    qvtest::PumpMessagesFor(200);
    EXPECT_TRUE(FileThere(secondFile));
    if (secondFile != Target()) {
        EXPECT_FALSE(FileThere(Target())) << "the cancelled download left nothing";
    }
    // The dropped download is the window's choice, not a download fault.
    EXPECT_TRUE(log.Holds(L"[mobilegame hall] qr png download superseded (a newer payment, or the window closed): " +
                          Utf8ToWide(loopback.Url("slow.png"))));
    EXPECT_FALSE(log.Holds(L"download qr png error")) << "no download failed";
    EXPECT_EQ(wnd->DownloadsStarted(), 2);

    ch.ShowQrPayInfo(PayInfo(loopback.Url("qr.png"), 1));
    ASSERT_EQ(TovaniPCQRPayInfoWnd::Current(), wnd);
    EXPECT_FALSE(FileThere(secondFile)) << "the last image goes with its payment";
    EXPECT_EQ(wnd->ImagePath(), L"");
    EXPECT_EQ(wnd->PageState(), 1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !wnd->PaymentWaiting(); }, 15000));
    ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
    qvtest::PumpMessagesFor(200);
    EXPECT_EQ(wnd->PageState(), 1) << "no image to load: the waiting page stays";
    EXPECT_EQ(loopback.RequestsOf("qr.png").size(), 1u);
    uitest::Pump(300);
    uitest::Click(hwnd, wnd->FindControl(L"closebtn"));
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

// A flood of payments whose images lie at an address that swallows connects: every payment takes
// the window over (the older download is dropped), the download threads never pass their bound, and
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

// The desktop client floods the link with payments, all in one stream, then sends one more: the
// window of the first payment stays and takes each newer one over (never a window per payment), the
// payments within the gap are coalesced, so only a few images are fetched, and the window ends on
// the last payment's image.
TEST_F(TovaniQrPayWindowTest, APaymentFloodFromTheClientKeepsOneWindowAndShowsTheLatest) {
    const std::string png = QrPng();
    ASSERT_TRUE(loopback.SetBody("qr.png", png));
    ASSERT_TRUE(loopback.SetBody("last.png", png));
    const int payments = 300;
    const std::string flood = PlainFrame(PaymentMessage(loopback.Url("qr.png")));
    using nlohmann::json;
    qvtest::PartnerPeerSession peer(
        json{{"partner", "tovanipc"},
             {"steps",
              {{{"expect", {{"json_has", {{"msg_id", 1}}}}}},
               {{"send", {{"json", {{"msg_id", 1}, {"error_code", 0}}}}}},
               {{"expect", {{"json_has", {{"msg_id", 2}}}}}},
               {{"send_repeat", {{"raw_b64", Base64EncodeString(flood)}, {"times", payments}}}},
               {{"send", {{"json", {{"msg_id", 5}, {"qrpayinfo", PayInfo(loopback.Url("last.png"))}}}}}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    Tovani ch(Seams());
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe port=" + peer.PortText(), &err));
    ASSERT_TRUE(PumpMessagesUntil([] { return TovaniPCQRPayInfoWnd::Current() != nullptr; }, 30000))
        << peer.Wait(0).dump(1).substr(0, 2000);
    const HWND first = TovaniPCQRPayInfoWnd::Current()->GetHWND();
    // The longest time the thread spent away from its message loop while the flood was served.
    DWORD longest = 0, last = ::GetTickCount();
    auto shown = [&] {
        const DWORD now = ::GetTickCount();
        longest = std::max(longest, now - last);
        last = now;
        TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current();
        return wnd != nullptr && wnd->Url() == loopback.Url("last.png") && wnd->PageState() == 2;
    };
    ASSERT_TRUE(PumpMessagesUntil(shown, 60000)) << peer.Wait(0).dump(1).substr(0, 2000);
    TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current();
    EXPECT_EQ(wnd->GetHWND(), first) << "the first payment's window took every later one over";
    EXPECT_TRUE(::IsWindowVisible(first));
    EXPECT_EQ(loopback.RequestsOf("last.png").size(), 1u);
    const size_t fetched = loopback.RequestsOf("qr.png").size();
    EXPECT_LE(fetched, 10u) << "the payments within the gap were coalesced";
    EXPECT_LE(wnd->DownloadsStarted(), 12);
    const std::wstring image = wnd->ImagePath();
    EXPECT_TRUE(FileThere(image));
    ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
    EXPECT_EQ(peer.Wait(20).value("state", ""), "passed");
    std::printf("payment flood of %d: %zu images of it fetched, %d downloads, longest time away from the loop %lu ms\n",
                payments + 1, fetched, wnd->DownloadsStarted(), longest);
    ch.HandleAcMsg("qrpayinfo_close", "{}");
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_FALSE(FileThere(image)) << "the last image goes with the window";
}

// Every payment's image has a file name of its own (its second): a series of payments on the one
// window keeps only the shown payment's image in the window's cache, not one per payment until the
// window closes (40 payments of 1024 x 1024 codes held 160 MiB).
TEST_F(TovaniQrPayWindowTest, APaymentSeriesKeepsOnlyTheShownPaymentsImage) {
    ASSERT_TRUE(loopback.SetBody("qr.png", QrPng()));
    Tovani ch(Seams());
    size_t shownCount = 0;
    for (int payment = 0; payment < 8; ++payment) {
        SCOPED_TRACE(payment);
        clock.SetUnixSeconds(kSeconds + payment);
        ch.ShowQrPayInfo(PayInfo(loopback.Url("qr.png")));
        TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current();
        ASSERT_NE(wnd, nullptr);
        ASSERT_TRUE(PumpMessagesUntil([&] { return wnd->PageState() == 2; }, 15000));
        ::RedrawWindow(wnd->GetHWND(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const size_t count = wnd->GetPaintManager().GetImageCount();
        if (payment == 0) shownCount = count;
        EXPECT_EQ(count, shownCount);
    }
    EXPECT_EQ(loopback.RequestsOf("qr.png").size(), 8u);
}

// A burst of payments 300 ms apart, each image a 2048 x 2048 PNG of a few KiB: a QR code needs far
// fewer pixels, so no image of the burst reaches the decoder (the decoders of such a burst once ran
// at once and took the launcher 580-680 MiB up). The window waits, the log says why, and no file is
// left. The most the process's working set grew during the burst is printed
// (bench/large_input_bench.sh).
TEST_F(TovaniQrPayWindowTest, ABurstOfPaymentsWithImagesPastTheBoundDecodesNone) {
    ASSERT_TRUE(loopback.SetBody("large.png", QrPng(2048)));
    LogCapture log;
    Tovani ch(Seams());
    // The process's working set now, and the most it reached while the burst was served (sampled
    // as the window's thread pumps).
    auto workingSet = [] {
        PROCESS_MEMORY_COUNTERS counters = {};
        ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
        return counters.WorkingSetSize;
    };
    SIZE_T before = 0, most = 0;
    auto sampled = [&] {
        most = std::max(most, workingSet());
        return false;
    };
    const int kPayments = 16;
    uint64_t decodes = 0;
    for (int payment = 0; payment < kPayments; ++payment) {
        clock.SetUnixSeconds(kSeconds + payment);
        ch.ShowQrPayInfo(PayInfo(loopback.Url("large.png")));
        if (payment == 0) {
            // The window's own images are decoded at its first paint; only the payments' are counted.
            ASSERT_NE(TovaniPCQRPayInfoWnd::Current(), nullptr);
            ::RedrawWindow(TovaniPCQRPayInfoWnd::Current()->GetHWND(), nullptr, nullptr,
                           RDW_INVALIDATE | RDW_UPDATENOW);
            decodes = DuiLib::CDecodedImage::DecodesSoFar();
            before = most = workingSet();
        }
        PumpMessagesUntil(sampled, 300);
    }
    TovaniPCQRPayInfoWnd* wnd = TovaniPCQRPayInfoWnd::Current();
    ASSERT_NE(wnd, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !wnd->PaymentWaiting(); }, 15000));
    ASSERT_TRUE(QrImageDownload::WaitEnded(15000));
    PumpMessagesUntil(sampled, 200);
    EXPECT_EQ(DuiLib::CDecodedImage::DecodesSoFar(), decodes) << "an image past the bound was decoded";
    EXPECT_GE(loopback.RequestsOf("large.png").size(), 2u) << "the burst's images were fetched";
    EXPECT_EQ(wnd->PageState(), 1) << "the window waits, as after a failed download";
    EXPECT_TRUE(log.Holds(L"(no image within the bounds: larger than its bound: 4194304 pixels, 1048576 allowed)"))
        << log.Dump();
    std::printf("[ figures ] %d payments 300 ms apart with 2048 x 2048 images: %zu fetched, the working set grew "
                "%llu KiB at most\n",
                kPayments, loopback.RequestsOf("large.png").size(),
                static_cast<unsigned long long>(most > before ? (most - before) / 1024 : 0));
    ch.HandleAcMsg("qrpayinfo_close", "{}");
    for (int payment = 0; payment < kPayments; ++payment)
        EXPECT_FALSE(FileThere(QrImageDownload::TempFolder() + L"3604_123_qrpayinfo_" +
                               std::to_wstring(kSeconds + payment) + L".png"));
}
