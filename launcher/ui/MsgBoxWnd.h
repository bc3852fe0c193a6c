#pragma once
// The launcher's skinned message box: title, content, an apply and an optional cancel button.
// The answer reaches the caller's callback ("" for apply, "cancle" for cancel and close, the
// system's close and a WM_CLOSE from another program included), once; the box hides itself before
// the callback runs and closes after it. A box replaced by a newer notice is retired first and
// closes without an answer. Its owner deletes the object.
#include "BaseWnd.h"
#include "MsgBoxParams.h"

class MsgBoxWnd : public BaseWnd {
public:
    explicit MsgBoxWnd(MsgBoxParams params);
    ~MsgBoxWnd() override;

    void HideCancelButton();
    void OnApply();
    void OnCancel();
    // The box is being replaced: closing it from now on gives no answer.
    void Retire() { m_retired = true; }
    // True while the callback runs: the owner must not delete the box then.
    bool InCallback() const { return m_nCallbackDepth > 0; }
    const std::wstring& Content() const { return m_content; }
    // The box waits for an answer that ends the run (it is shown, neither answered nor retired).
    bool WaitsForAnswerThatEndsRun() const { return m_runEndsAtAnswer && !m_answered && !m_retired; }
    // Called once when the window of a box whose answer ends the run goes, unless the box was
    // replaced: answered true after its answer's callback, false when it went without an answer
    // (its owner window destroyed with it, or any other end); it answers nothing from then on.
    void SetOnRunEndingBoxGone(std::function<void(bool answered)> hook) { m_onRunEndingBoxGone = std::move(hook); }
    // The run's end waits for this box's answer: the box is shown again if it was hidden (its owner
    // window minimised takes the windows it owns with it) and from now on stays shown when its
    // owner is minimised. True when the player can see it.
    bool KeepInSight();
    // Visible and not minimised.
    bool InSight() const;

protected:
    LPCTSTR GetWindowClassName() const override { return L"MsgBoxWnd"; }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    std::wstring GetSkinFile() override { return m_skin; }
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnApplyClick(DuiLib::TNotifyUI&) { OnApply(); }
    void OnCancelClick(DuiLib::TNotifyUI&) { OnCancel(); }
    DUI_DECLARE_MESSAGE_MAP()

private:
    void Answer(const std::wstring& result);

    std::wstring m_content;
    std::wstring m_title;
    std::wstring m_skin;
    std::wstring m_applyText;
    std::wstring m_cancelText;
    HWND m_parent = nullptr;
    int m_tag = 0;
    bool m_runEndsAtAnswer = false;
    std::function<int(std::wstring, std::wstring, std::wstring&, int)> m_callback;
    int m_nCallbackDepth = 0;
    bool m_answered = false;
    bool m_retired = false;
    bool m_keepInSight = false;
    std::function<void(bool)> m_onRunEndingBoxGone;
};
