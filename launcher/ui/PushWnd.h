#pragma once
// The push notice that the running game can pop up at the bottom right of the screen: a title,
// a text and an icon from a URL, hidden again after a number of seconds. One window serves every
// notice of the process. The notice shows at once; its icon follows when its download (on a
// thread of its own) has ended, so a slow icon server never holds up the UI thread.
#include <windows.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "duilib/UIlib.h"

class CurlDownloadTask;

// Seven UTF-8 texts: [0] empty, [1] title, [2] text, [3] icon URL, [4] empty, [5] the run's
// instance id, [6] the display time in seconds as decimal text.
struct PushWndInfo {
    std::string fields[7];
};

class PushWnd : public DuiLib::WindowImplBase {
public:
    PushWnd();
    ~PushWnd() override;

    // Shows the notice; UI thread only.
    static void Show(PushWndInfo info);
    // The one window, null before the first notice and after the window was destroyed.
    static PushWnd* Instance();

    // The hide delay for a delay text: empty 10 s, else its leading decimal number (0 without).
    static UINT HideDelayMs(const std::string& delay);
    // Where the icon of an instance is kept: <exe folder>gameTemp\<id>\iconTitle.png.
    static std::wstring IconCachePath(const std::string& instanceId);

    void SetTitle(const std::string& title);
    void SetText(const std::string& text);
    void SetImage(const std::wstring& path);
    void StartIconDownload(const std::string& url, const std::wstring& path);
    void ArmHideTimer(const std::string& delay);

    const PushWndInfo& Notice() const { return m_notice; }
    // Whether the icon download of the last notice is still running.
    bool IconPending();

    static constexpr UINT_PTR kHideTimerId = 1000;
    static constexpr UINT kIconDoneMsg = WM_USER + 4010;  // wParam: notice number, lParam: success

protected:
    LPCTSTR GetWindowClassName() const override { return L"PushWnd"; }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    std::wstring GetSkinFile() override { return L"XML_PUSHWND"; }
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnCloseClick(DuiLib::TNotifyUI&);
    DUI_DECLARE_MESSAGE_MAP()

private:
    void ShowNotice(PushWndInfo info);

    DuiLib::CControlUI* m_titleLabel = nullptr;
    DuiLib::CControlUI* m_textLabel = nullptr;
    DuiLib::CControlUI* m_image = nullptr;
    std::unique_ptr<CurlDownloadTask> m_iconDownload;
    PushWndInfo m_notice;
    std::future<void> m_iconTask;
    std::wstring m_iconPath;
    WPARAM m_noticeNumber = 0;
    HICON m_icon = nullptr;
};
