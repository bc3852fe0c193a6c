#pragma once
// The push notice that the running game can pop up at the bottom right of the screen: a title,
// a text and an icon from a URL, hidden again after a number of seconds. One window serves every
// notice of the process. The notice shows at once; its icon follows when its download (on a
// thread of its own, bounded in size and time) has ended, so a slow icon server never holds up
// the UI thread. Each notice has a number: only the newest notice's icon is shown, and an icon
// that does not decode leaves the image as it was (the skin's own icon at first).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "duilib/UIlib.h"

class PushIconDownload;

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
    // Shows the image file (a complete icon) in the image control.
    void SetImage(const std::wstring& path);
    void ArmHideTimer(const std::string& delay);

    const PushWndInfo& Notice() const { return m_notice; }
    // Whether the icon of the newest notice is still to come (downloading, or waiting for a
    // place among the running downloads).
    bool IconPending() const;

    // Icon downloads started by the window since it was made.
    int IconDownloadsStarted() const { return m_iconDownloadsStarted; }

    static constexpr UINT_PTR kHideTimerId = 1000;
    static constexpr UINT_PTR kIconGapTimerId = 1001;
    // The least time between two icon downloads the window starts, as between two payments: the
    // notices of a burst within it only replace the address that waits, so a burst starts one
    // download, the newest's (1,200 notices, each starting and dropping a download, brought
    // Wine's server down).
    static constexpr UINT kIconGapMs = 300;
    static constexpr UINT kIconDoneMsg = WM_USER + 4010;  // wParam: the notice's number
    // The largest icon decoded, width times height: the image control is 48 x 48.
    static constexpr uint64_t kIconPixelLimit = 1024 * 1024;
    // What the labels can show, in characters: the title one line of 232 pixels, the text three
    // lines of 262. More is cut before it reaches them: a label measures its whole text at every
    // paint (a notice of a 10 MB title held the window's thread seconds).
    static constexpr size_t kTitleChars = 64;
    static constexpr size_t kTextChars = 256;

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
    // Starts the icon download of the newest notice, unless the gap after the last start runs;
    // without a free place it tries again at the gap's end.
    void StartIconDownload();
    void OnIconGapEnded();
    void OnIconDone(WPARAM number);
    // Shows the icon file with its image, decoded by its download.
    void ShowIcon(const std::wstring& path, DuiLib::CDecodedImage decoded);

    DuiLib::CControlUI* m_titleLabel = nullptr;
    DuiLib::CControlUI* m_textLabel = nullptr;
    DuiLib::CControlUI* m_image = nullptr;
    PushWndInfo m_notice;
    WPARAM m_noticeNumber = 0;
    std::shared_ptr<PushIconDownload> m_iconDownload;  // the newest notice's, while it runs
    std::string m_waitingIconUrl;  // the newest notice's, while the gap runs or no place is free
    bool m_iconGapRunning = false;
    int m_iconDownloadsStarted = 0;
    HICON m_icon = nullptr;
};
