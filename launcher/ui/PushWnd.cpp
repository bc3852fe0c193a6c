// The download's header brings winsock2, which must come before windows.h.
#include "foundation/curl_download_task.h"

#include "PushWnd.h"

#include <cstdio>

#include "foundation/exe_location.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"
#include "foundation/window_helpers.h"

namespace {
PushWnd* g_pushWnd = nullptr;
constexpr int kWidth = 350;
constexpr int kHeight = 80;
}  // namespace

DUI_BEGIN_MESSAGE_MAP(PushWnd, DuiLib::WindowImplBase)
DUI_ON_CLICK_CTRNAME(L"closeBtn", OnCloseClick)
DUI_END_MESSAGE_MAP()

PushWnd::PushWnd() : m_iconDownload(new CurlDownloadTask()) {}

PushWnd::~PushWnd() {
    if (m_iconTask.valid()) {
        m_iconDownload->Cancel();
        m_iconTask.wait();
    }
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
    // The address comes from the game: only a web address is fetched, as on every other road.
    if (m_notice.fields[3].size() <= 260 && IsWebAddress(AnsiToWide(m_notice.fields[3])))
        StartIconDownload(m_notice.fields[3], IconCachePath(m_notice.fields[5]));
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
    if (m_titleLabel != nullptr) m_titleLabel->SetText(Utf8ToWide(title).c_str());
}

void PushWnd::SetText(const std::string& text) {
    if (m_textLabel != nullptr) m_textLabel->SetText(Utf8ToWide(text).c_str());
}

void PushWnd::SetImage(const std::wstring& path) {
    if (m_image == nullptr) return;
    // The file keeps its name from notice to notice; drop the decoded copy of the last icon.
    m_pm.RemoveAllImages();
    m_image->SetBkImage(L"");
    m_image->SetBkImage(path.c_str());
}

bool PushWnd::IconPending() {
    return m_iconTask.valid() && m_iconTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void PushWnd::StartIconDownload(const std::string& url, const std::wstring& path) {
    // One download object serves every icon; a newer notice ends the download of the last one.
    if (m_iconTask.valid()) {
        m_iconDownload->Cancel();
        m_iconTask.wait();
    }
    const WPARAM number = ++m_noticeNumber;
    m_iconPath = path;
    HWND self = m_hWnd;
    CurlDownloadTask* download = m_iconDownload.get();
    const std::wstring wideUrl = AnsiToWide(url);
    m_iconTask = std::async(std::launch::async, [download, wideUrl, path, self, number]() {
        bool ok = false;
        try {
            // A run releases its transfer handle at the end, so each icon prepares a new one;
            // what the task remembers of the last run (for a retry of the same URL) stays.
            const double weight = 1.0;
            const int base = 0;
            ok = download->Init(nullptr, &weight, &base) && download->Run(wideUrl.c_str(), path.c_str());
        } catch (...) {
        }
        ::PostMessageW(self, kIconDoneMsg, number, ok ? 1 : 0);
    });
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
    } else if (uMsg == kIconDoneMsg) {
        // Only the icon of the notice on show, and only a complete one.
        if (wParam == m_noticeNumber && lParam == 1) SetImage(m_iconPath);
        bHandled = TRUE;
    }
    return result;
}
