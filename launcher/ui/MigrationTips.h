#pragma once
// The small modal box of the game-folder move: a question or notice with up to two buttons whose
// answer ("ok", "cancle", "close") reaches a callback, or a progress box that shows a running
// copy as a percentage after its text. At most one box exists: showing a box destroys the last.
#include <windows.h>

#include <functional>
#include <string>

#include "BaseWnd.h"

using MigrationTipsCallback = std::function<void(std::wstring result, std::wstring, int userValue)>;

struct MigrationTipsParams {
    std::wstring title;
    std::wstring content;
    std::wstring applyText;
    std::wstring cancelText;
    std::wstring skin;
    HWND parent = nullptr;
    MigrationTipsCallback callback;
    int userValue = 0;
};

struct MigrationProgressParams {
    std::wstring title;
    std::wstring content;
    HWND parent = nullptr;
    std::wstring skin;
    // Receives the progress box's window once it exists; the caller starts its copy there.
    std::function<void(HWND)> onCreated;
};

// Posted to a progress box by any thread: wParam files done, lParam files in all.
constexpr UINT MigrationProgressMsg = WM_USER + 4001;

class MigrationTips : public BaseWnd {
public:
    explicit MigrationTips(MigrationTipsParams params);
    explicit MigrationTips(MigrationProgressParams params);
    ~MigrationTips() override;

    // Both show the box modally and return when it has gone.
    static void ShowConfirm(MigrationTipsParams params);
    static void ShowProgress(MigrationProgressParams params);
    // The box shown last (its window may be gone); null before the first.
    static MigrationTips* Current();

    void OnApply();
    void OnCancel();
    void OnCloseButton();
    const std::wstring& Result() const { return m_result; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"MigrationTips"; }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    std::wstring GetSkinFile() override { return m_skin; }
    void OnFinalMessage(HWND) override {}
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnApplyClick(DuiLib::TNotifyUI&) { OnApply(); }
    void OnCancelClick(DuiLib::TNotifyUI&) { OnCancel(); }
    void OnCloseClick(DuiLib::TNotifyUI&) { OnCloseButton(); }
    DUI_DECLARE_MESSAGE_MAP()

private:
    static MigrationTips* Replace(MigrationTips* next);
    void Answer(const wchar_t* result);
    void Open(HWND parent);
    void RunModal();

    std::wstring m_content;
    std::wstring m_title;
    std::wstring m_skin;
    std::wstring m_applyText;
    std::wstring m_cancelText;
    std::wstring m_result;
    DuiLib::CControlUI* m_contentLabel = nullptr;
    HWND m_parent = nullptr;
    int m_userValue = 0;
    MigrationTipsCallback m_callback;
    // A box replaced while its own modal loop still runs is deleted when that loop returns.
    bool m_inModal = false;
    bool m_orphaned = false;
};
