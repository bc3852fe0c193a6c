// The notification-area icon: set, added, removed, and gone with its object.
#include "TrayIcon.h"

#include <gtest/gtest.h>

namespace {

// Whether the shell holds the icon: only an added icon can be modified.
bool Shown(const NOTIFYICONDATAW& data) {
    NOTIFYICONDATAW probe = data;
    probe.uFlags = NIF_TIP;
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

class TrayWindow : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd = CreateWindowExW(0, L"STATIC", L"tray owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, hwnd);
    }
    void TearDown() override { DestroyWindow(hwnd); }
    HWND hwnd = nullptr;
};

}  // namespace

TEST_F(TrayWindow, SetAddRemove) {
    TrayIcon icon;
    EXPECT_FALSE(icon.Add()) << "nothing to add before Set";
    icon.Set(hwnd, 1, WM_APP + 7);
    const NOTIFYICONDATAW& d = icon.Data();
    EXPECT_EQ(sizeof(NOTIFYICONDATAW), d.cbSize);
    EXPECT_EQ(hwnd, d.hWnd);
    EXPECT_EQ(1u, d.uID);
    EXPECT_EQ(static_cast<UINT>(WM_APP + 7), d.uCallbackMessage);
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE), d.uFlags);
    EXPECT_STREQ(L"merro", d.szTip);

    ASSERT_TRUE(icon.Add()) << "the shell refused the icon";
    EXPECT_TRUE(Shown(d));
    const NOTIFYICONDATAW copy = d;
    icon.Remove();
    EXPECT_FALSE(icon.IsSet());
    EXPECT_FALSE(Shown(copy));
    EXPECT_FALSE(icon.Add()) << "a removed icon needs Set again";

    // The destructor takes an added icon away.
    NOTIFYICONDATAW second{};
    {
        TrayIcon scoped;
        scoped.Set(hwnd, 2, WM_APP + 8);
        ASSERT_TRUE(scoped.Add());
        second = scoped.Data();
        EXPECT_TRUE(Shown(second));
    }
    EXPECT_FALSE(Shown(second));
}
