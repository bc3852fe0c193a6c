/*
 * Shows one box at a time for a question or for copy progress, and blocks the caller until its
 * window is gone. Both entry points make the new box current through Replace, open it, and run the
 * modal loop in RunModal. A button's answer goes to the callback first and then posts WM_CLOSE,
 * which destroys the window and lets the loop return. The object outlives its window and is freed
 * by a later Replace, or by RunModal if it was replaced during its own loop.
 */
#include "MigrationTips.h"

namespace {
// Owns the last box shown. The final message deletes nothing, so Result() can still be read after
// the window has closed.
MigrationTips* g_current = nullptr;
}  // namespace

// The control names, "btn_cancle" included, must match the skin and the names used in InitWindow.
DUI_BEGIN_MESSAGE_MAP(MigrationTips, DuiLib::WindowImplBase)
DUI_ON_CLICK_CTRNAME(L"btn_apply", OnApplyClick)
DUI_ON_CLICK_CTRNAME(L"btn_cancle", OnCancelClick)
DUI_ON_CLICK_CTRNAME(L"closebtn", OnCloseClick)
DUI_END_MESSAGE_MAP()

MigrationTips::MigrationTips(MigrationTipsParams params)
    : m_content(std::move(params.content)),
      m_title(std::move(params.title)),
      m_skin(std::move(params.skin)),
      m_applyText(std::move(params.applyText)),
      m_cancelText(std::move(params.cancelText)),
      m_parent(params.parent),
      m_userValue(params.userValue),
      m_callback(std::move(params.callback)) {}

// Leaves the button texts and the callback empty, so InitWindow reveals no buttons and Answer has
// nobody to call.
MigrationTips::MigrationTips(MigrationProgressParams params)
    : m_content(std::move(params.content)),
      m_title(std::move(params.title)),
      m_skin(std::move(params.skin)),
      m_parent(params.parent) {}

MigrationTips::~MigrationTips() = default;

MigrationTips* MigrationTips::Current() { return g_current; }

MigrationTips* MigrationTips::Replace(MigrationTips* next) {
    MigrationTips* previous = g_current;
    // Switched before the old window is destroyed, so code that runs during the destruction
    // already sees the new box as current.
    g_current = next;
    if (previous != nullptr) {
        // The replaced box goes without an answer.
        previous->m_callback = nullptr;
        if (::IsWindow(previous->m_hWnd)) ::DestroyWindow(previous->m_hWnd);
        // The old box's ShowModal is still on the call stack, and deleting the object now would
        // leave that call running on freed memory. RunModal does it once the loop returns.
        if (previous->m_inModal)
            previous->m_orphaned = true;
        else
            delete previous;
    }
    return next;
}

void MigrationTips::Open(HWND parent) {
    Create(parent, m_title.c_str(), WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
           0, 0, 0, 0, 0);
}

void MigrationTips::ShowConfirm(MigrationTipsParams params) {
    HWND parent = params.parent;
    MigrationTips* box = Replace(new MigrationTips(std::move(params)));
    box->Open(parent);
    if (!::IsWindow(box->m_hWnd)) return;
    box->CenterWindow();
    box->RunModal();
}

void MigrationTips::ShowProgress(MigrationProgressParams params) {
    HWND parent = params.parent;
    // Taken out before params is moved into the constructor, which does not keep it.
    std::function<void(HWND)> onCreated = std::move(params.onCreated);
    MigrationTips* box = Replace(new MigrationTips(std::move(params)));
    box->Open(parent);
    if (!::IsWindow(box->m_hWnd)) return;
    // Progress messages posted from here on wait in the queue until RunModal starts to pump them.
    if (onCreated) onCreated(box->m_hWnd);
    // The copy may already have finished and closed the box.
    if (!::IsWindow(box->m_hWnd)) return;
    box->CenterWindow();
    box->RunModal();
}

void MigrationTips::RunModal() {
    m_inModal = true;
    ShowModal();
    m_inModal = false;
    // Stays last, and the callers do not touch the box after RunModal, because it may be gone.
    if (m_orphaned) delete this;
}

void MigrationTips::InitWindow() {
    BaseWnd::InitWindow();
    if (!m_title.empty()) SetControlText(L"wnd_title", m_title);
    if (!m_applyText.empty()) {
        SetControlText(L"btn_apply", m_applyText);
        SetControlVisible(L"btn_apply", true);
    }
    if (!m_cancelText.empty()) {
        SetControlText(L"btn_cancle", m_cancelText);
        SetControlVisible(L"btn_cancle", true);
    }
    if (!m_content.empty()) {
        // Looked up for non-empty content alone: a progress box without content has no label to
        // update and shows no percentage.
        m_contentLabel = FindControl(L"content");
        if (m_contentLabel != nullptr) {
            m_contentLabel->SetText(m_content.c_str());
            m_contentLabel->SetVisible(true);
        }
    }
}

void MigrationTips::OnApply() { Answer(L"ok"); }
void MigrationTips::OnCancel() { Answer(L"cancle"); }
void MigrationTips::OnCloseButton() { Answer(L"close"); }

void MigrationTips::Answer(const wchar_t* result) {
    m_result = result;
    HWND self = m_hWnd;
    if (m_callback) {
        // The callback may show another box, and Replace then clears m_callback while it is still
        // running; the copy keeps it alive. An exception is dropped so that the box still closes.
        auto callback = m_callback;
        try {
            callback(m_result, L"", m_userValue);
        } catch (...) {
        }
    }
    // Uses the saved handle, because the callback may already have destroyed the window. Posting
    // lets the click handler finish before the window goes.
    if (::IsWindow(self)) ::PostMessageW(self, WM_CLOSE, 0, 0);
}

LRESULT MigrationTips::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Destroys the window without calling the callback, so a WM_CLOSE from elsewhere closes the
    // box unanswered.
    if (uMsg == WM_CLOSE) {
        ::DestroyWindow(m_hWnd);
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == MigrationProgressMsg) {
        int done = static_cast<int>(wParam);
        int all = static_cast<int>(lParam);
        if (m_contentLabel != nullptr && done > 0 && all > 0) {
            // The cast cuts the fraction off: 3 of 8 files gives 37.5 and shows 37%. The number is
            // added to the unchanged m_content, so earlier percentages do not pile up.
            int percent = static_cast<int>(static_cast<float>(done) / static_cast<float>(all) * 100.0f);
            m_contentLabel->SetText((m_content + std::to_wstring(percent) + L"%").c_str());
        }
        bHandled = TRUE;
        return 0;
    }
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT MigrationTips::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The base does the work and decides bHandled; its return value alone is replaced by 0.
    WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    return 0;
}
