#include "MsgBoxWnd.h"

DUI_BEGIN_MESSAGE_MAP(MsgBoxWnd, DuiLib::WindowImplBase)
DUI_ON_CLICK_CTRNAME(L"btn_apply", OnApplyClick)
DUI_ON_CLICK_CTRNAME(L"btn_cancle", OnCancelClick)
DUI_ON_CLICK_CTRNAME(L"closebtn", OnCancelClick)
DUI_END_MESSAGE_MAP()

MsgBoxWnd::MsgBoxWnd(MsgBoxParams params)
    : m_content(std::move(params.content)),
      m_title(std::move(params.title)),
      m_skin(std::move(params.skin)),
      m_applyText(std::move(params.applyText)),
      m_cancelText(std::move(params.cancelText)),
      m_parent(params.parent),
      m_tag(params.tag),
      m_runEndsAtAnswer(params.runEndsAtAnswer),
      m_callback(std::move(params.callback)) {}

MsgBoxWnd::~MsgBoxWnd() = default;

void MsgBoxWnd::InitWindow() {
    BaseWnd::InitWindow();
    if (!m_title.empty()) SetControlText(L"wnd_title", m_title);
    if (!m_applyText.empty()) SetControlText(L"btn_apply", m_applyText);
    if (!m_cancelText.empty()) {
        SetControlText(L"btn_cancle", m_cancelText);
        SetControlVisible(L"btn_cancle", true);
    }
    if (!m_content.empty()) SetControlText(L"content", m_content);
    CenterWindow();
}

void MsgBoxWnd::HideCancelButton() {
    SetControlText(L"btn_cancle", m_cancelText);
    SetControlVisible(L"btn_cancle", false);
}

void MsgBoxWnd::OnApply() { Answer(L""); }
void MsgBoxWnd::OnCancel() { Answer(L"cancle"); }

void MsgBoxWnd::Answer(const std::wstring& result) {
    // One answer per box: a second click, or the close that follows an answer, adds nothing.
    if (m_answered || m_retired) return;
    m_answered = true;
    HWND self = m_hWnd;
    ::ShowWindow(self, SW_HIDE);
    if (m_callback) {
        // The callback may open another box, which replaces this one at its owner; the owner
        // defers deleting a box whose callback is still running (InCallback).
        auto callback = m_callback;
        std::wstring reply;
        ++m_nCallbackDepth;
        try {
            callback(result, L"", reply, m_tag);
        } catch (...) {
        }
        --m_nCallbackDepth;
    }
    if (::IsWindow(self)) ::PostMessageW(self, WM_CLOSE, 0, 0);
}

bool MsgBoxWnd::InSight() const { return ::IsWindowVisible(m_hWnd) && !::IsIconic(m_hWnd); }

bool MsgBoxWnd::KeepInSight() {
    m_keepInSight = true;
    if (!InSight()) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    return InSight();
}

LRESULT MsgBoxWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The system hides an owned window with its minimised owner through this message's default
    // handling. A box the run's end waits for stays: hidden, nobody would answer it, and the hidden
    // launcher would hold every later start.
    if (uMsg == WM_SHOWWINDOW && !wParam && lParam == SW_PARENTCLOSING && m_keepInSight && !m_answered) {
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == WM_CLOSE) {
        // A close from another program (the Task Manager's "End task", automation) before any
        // answer counts as the close button: the caller may be waiting for the answer to end the run.
        HWND self = m_hWnd;
        if (!m_answered && !m_retired) Answer(L"cancle");
        if (::IsWindow(self)) ::DestroyWindow(self);
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == WM_DESTROY && m_runEndsAtAnswer && !m_retired && m_onRunEndingBoxGone) {
        const bool answered = m_answered;
        m_answered = true;
        auto hook = std::move(m_onRunEndingBoxGone);
        m_onRunEndingBoxGone = nullptr;
        hook(answered);
    }
    if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        // The kit hands keys only to a focused control, and a new box has none: Return and Escape
        // would reach nothing. They answer as the system's message box does: Return the focused
        // button, else the apply button; Escape the close button.
        DuiLib::CControlUI* focused = GetPaintManager().GetFocus();
        const bool focusedButton = focused != nullptr && focused->GetInterface(L"Button") != nullptr;
        if (wParam == VK_ESCAPE || !focusedButton) {
            bHandled = TRUE;
            if (wParam == VK_RETURN) OnApply();
            else OnCancel();
            return 0;
        }
    }
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// Alt+F4, the system menu or the taskbar close the box as its own close button does: a notice that
// went away without an answer left a launcher that waited (often hidden) for an answer that never
// came.
LRESULT MsgBoxWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        bHandled = TRUE;
        OnCancel();
        return 0;
    }
    return BaseWnd::OnSysCommand(uMsg, wParam, lParam, bHandled);
}
