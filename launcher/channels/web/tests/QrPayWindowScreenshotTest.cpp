// The QR payment window on a real display with its downloaded code image, captured from the screen
// and kept as <build>/artifacts/qrpay_window.png.
#include <gtest/gtest.h>

#include <windows.h>

#include "QRPayInfoWnd.h"
#include "RecordingChannelHost.h"
#include "foundation/base64.h"
#include "foundation/tests/message_pump.h"
#include "loopback_client.h"
#include "screen_capture.h"

TEST(QrPayWindowOnScreen, ShowsTheProductAndTheDownloadedCode) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
    DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    auto& resources = DuiLib::CResourceManager::GetInstance();
    // The resource folder is set before the load because res.xml is named relative to it; the
    // window is built only after the load succeeds.
    resources.SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath() + L"res\\");
    ASSERT_TRUE(resources.LoadResource(L"res.xml"));
    std::string png = qvtest::ModulesPng(160, 20);
    ASSERT_FALSE(png.empty());
    // The image travels as base64 because the route is described in JSON, which cannot carry raw
    // PNG bytes. The route has to stand before the download starts.
    lb.Route({{"path", "img/qr.png"}, {"body_b64", Base64EncodeString(png)}, {"headers", {{"Content-Type", "image/png"}}}});

    GAMELAUNCHER::RecordingChannelHost host;
    QRPayInfoWnd wnd(nullptr, GAMELAUNCHER::ChannelSeams().WithHost(host));
    wnd.Show(nullptr, L"Demo Game");
    ASSERT_NE(wnd.GetHWND(), nullptr);
    wnd.SetProductInfo(L"Gems x60", L"6");
    wnd.StartQrDownload(lb.Url("img/qr.png"), "3281", "screenshot");
    ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return wnd.PayState() == 2; }, 20000));
    // The predicate is never true, so this pumps for the full 800 ms and its false result is
    // expected.
    qvtest::PumpMessagesUntil([] { return false; }, 800);  // the paint after the page change

    DuiLib::CControlUI* code = wnd.GetPaintManager().FindControl(L"qrshow_ctrl");
    ASSERT_NE(code, nullptr);
    RECT at = code->GetPos();
    // The sample point lies 6 pixels inside the control's top-left corner: a control at (100, 80)
    // is sampled at (106, 86).
    COLORREF corner = qvtest::CaptureWindowPng(
        wnd.GetHWND(), DuiLib::CPaintManagerUI::GetInstancePath() + L"..\\artifacts\\qrpay_window.png", at.left + 6,
        at.top + 6);
    // The match is exact, so even a slightly blended or tinted pixel fails.
    EXPECT_EQ(corner, RGB(0, 0, 0)) << "the code's first (black) module at the image's corner";

    ::SendMessageW(wnd.GetHWND(), WM_CLOSE, 0, 0);
    ::DeleteFileW(wnd.ImagePath().c_str());
}
