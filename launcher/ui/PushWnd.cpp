#include "PushWnd.h"

#include <cstdio>

#include "PushIconDownload.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"
#include "foundation/window_helpers.h"

namespace {
PushWnd* g_pushWnd = nullptr;
// Notices of the process, counted over every window: each icon file is named by its notice, and
// a download of a window that is gone may still be ending under its name.
WPARAM g_notices = 0;
constexpr int kWidth = 350;
constexpr int kHeight = 80;
}  // namespace

DUI_BEGIN_MESSAGE_MAP(PushWnd, DuiLib::WindowImplBase)
DUI_ON_CLICK_CTRNAME(L"closeBtn", OnCloseClick)
DUI_END_MESSAGE_MAP()

PushWnd::PushWnd() { m_pm.SetImagePixelLimit(kIconPixelLimit); }

PushWnd::~PushWnd() {
    // The download ends on its own thread and deletes what it wrote; nothing waits for it.
    if (m_iconDownload) m_iconDownload->Drop();
    if (m_icon != nullptr) DestroyFileIcon(m_icon);
}

PushWnd* PushWnd::Instance() { return g_pushWnd; }

// The window can go while the process runs on (a WM_CLOSE, its thread's windows torn down): the
// object goes with it, and the next notice makes a new window.
void PushWnd::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    if (g_pushWnd == this) g_pushWnd = nullptr;
    delete this;
}

void PushWnd::Show(PushWndInfo info) {
    if (g_pushWnd == nullptr) {
        auto* wnd = new PushWnd();
        if (wnd->Create(nullptr, L"PushWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 100, 100, kWidth, kHeight) ==
            nullptr) {
            delete wnd;
            return;
        }
        g_pushWnd = wnd;
    }
    g_pushWnd->ShowNotice(std::move(info));
}

void PushWnd::ShowNotice(PushWndInfo info) {
    m_notice = std::move(info);
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::MoveWindow(m_hWnd, work.right - 370, work.bottom - 90, kWidth, kHeight, FALSE);
    BringWindowToFront(m_hWnd, false);
    SetTitle(m_notice.fields[1]);
    SetText(m_notice.fields[2]);
    // A newer notice ends the icon of the last one, without waiting for it.
    m_noticeNumber = ++g_notices;
    if (m_iconDownload) m_iconDownload->Drop();
    m_iconDownload.reset();
    m_waitingIconUrl.clear();
    // The address comes from the game: only a web address is fetched, as on every other road.
    if (m_notice.fields[3].size() <= 260 && IsWebAddress(AnsiToWide(m_notice.fields[3]))) {
        m_waitingIconUrl = m_notice.fields[3];
        StartIconDownload();
    }
    ArmHideTimer(m_notice.fields[6]);
}

std::wstring PushWnd::IconCachePath(const std::string& instanceId) {
    return GetExeDirectoryCached() + L"gameTemp\\" + AnsiToWide(instanceId) + L"\\iconTitle.png";
}

UINT PushWnd::HideDelayMs(const std::string& delay) {
    int seconds = 10;
    if (!delay.empty() && std::sscanf(delay.c_str(), "%d", &seconds) != 1) seconds = 0;
    // A negative count becomes a period beyond the system's largest, which it clips.
    return static_cast<UINT>(static_cast<int64_t>(seconds) * 1000);
}

void PushWnd::ArmHideTimer(const std::string& delay) {
    ::KillTimer(m_hWnd, kHideTimerId);
    ::SetTimer(m_hWnd, kHideTimerId, HideDelayMs(delay), nullptr);
}

void PushWnd::SetTitle(const std::string& title) {
    if (m_titleLabel != nullptr) m_titleLabel->SetText(CutToChars(Utf8ToWide(title), kTitleChars).c_str());
}

void PushWnd::SetText(const std::string& text) {
    if (m_textLabel != nullptr) m_textLabel->SetText(CutToChars(Utf8ToWide(text), kTextChars).c_str());
}

void PushWnd::SetImage(const std::wstring& path) {
    if (m_image == nullptr) return;
    // The file keeps its name from notice to notice; drop the decoded copy of the last icon.
    m_pm.RemoveImage(path);
    m_image->SetBkImage(L"");
    m_image->SetBkImage(DuiLib::ImageFileDescription(path).c_str());
}

void PushWnd::ShowIcon(const std::wstring& path, DuiLib::CDecodedImage decoded) {
    if (m_image == nullptr) return;
    // The download decoded the icon: it is cached under its name in place of the last icon, and
    // painted without a decode of its own.
    m_pm.AddImage(path, std::move(decoded));
    m_image->SetBkImage(L"");
    m_image->SetBkImage(DuiLib::ImageFileDescription(path).c_str());
}

bool PushWnd::IconPending() const { return m_iconDownload != nullptr || !m_waitingIconUrl.empty(); }

void PushWnd::StartIconDownload() {
    if (m_waitingIconUrl.empty() || m_iconDownload || m_iconGapRunning) return;
    // Each notice's icon comes into a file of its own: a dropped download may still be writing
    // its file while the newer one writes another.
    const std::wstring file = IconCachePath(m_notice.fields[5]) + L"." + std::to_wstring(m_noticeNumber) + L".part";
    // Decoded and scaled to the image control on the download's thread: a paint draws it as it is.
    const SIZE fit = m_image != nullptr ? DuiLib::ImageDisplaySize(*m_image) : SIZE{0, 0};
    m_iconDownload =
        PushIconDownload::Start(m_waitingIconUrl, file, m_hWnd, kIconDoneMsg, m_noticeNumber, kIconPixelLimit, fit);
    if (m_iconDownload) ++m_iconDownloadsStarted;
    if (m_iconDownload || !PushIconDownload::Full()) m_waitingIconUrl.clear();
    // Without a free place the gap's end tries again (the running downloads may be of a window
    // that is gone, whose ends this window never hears of).
    m_iconGapRunning = ::SetTimer(m_hWnd, kIconGapTimerId, kIconGapMs, nullptr) != 0;
}

void PushWnd::OnIconGapEnded() {
    ::KillTimer(m_hWnd, kIconGapTimerId);
    m_iconGapRunning = false;
    StartIconDownload();
}

void PushWnd::OnIconDone(WPARAM number) {
    if (m_iconDownload && m_iconDownload->number() == number) {
        DuiLib::CDecodedImage decoded;
        std::wstring whyNoImage;
        const std::wstring file = m_iconDownload->Take(decoded, whyNoImage);
        m_iconDownload.reset();
        if (!file.empty()) {
            const std::wstring icon = IconCachePath(m_notice.fields[5]);
            // Only an image replaces the icon (an error page with status 200 is none), and only
            // under the name the icon keeps.
            if (!decoded.IsImage()) {
                WriteLog(L"[push wnd] the icon is not shown: %ls; the image stays: %ls", whyNoImage.c_str(),
                         file.c_str());
                ::DeleteFileW(file.c_str());
            } else if (!::MoveFileExW(file.c_str(), icon.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                WriteLog(L"[push wnd] the icon cannot replace %ls (%lu)", icon.c_str(), ::GetLastError());
                ::DeleteFileW(file.c_str());
            } else {
                ShowIcon(icon, std::move(decoded));
            }
        }
    }
    // A place became free: the newest notice's icon, if it waits for one and the gap has passed.
    StartIconDownload();
}

void PushWnd::InitWindow() {
    wchar_t exe[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, exe, MAX_PATH) != 0) {
        m_icon = GetFileIcon(exe);
        if (m_icon != nullptr) {
            ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
            ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
        }
    }
    m_titleLabel = FindControl(L"wndTitle");
    m_textLabel = FindControl(L"wndText");
    m_image = FindControl(L"imgPath");
    // No taskbar button for the notice.
    LONG_PTR exStyle = ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, exStyle ^ WS_EX_TOOLWINDOW);
}

void PushWnd::OnCloseClick(DuiLib::TNotifyUI&) { ::ShowWindow(m_hWnd, SW_HIDE); }

LRESULT PushWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    LRESULT result = WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (uMsg == WM_TIMER && wParam == kHideTimerId) {
        ::KillTimer(m_hWnd, kHideTimerId);
        ::ShowWindow(m_hWnd, SW_HIDE);
    } else if (uMsg == WM_TIMER && wParam == kIconGapTimerId) {
        OnIconGapEnded();
    } else if (uMsg == kIconDoneMsg) {
        // Only a look: the window takes the newest notice's file from its own download.
        OnIconDone(wParam);
        bHandled = TRUE;
    }
    return result;
}
