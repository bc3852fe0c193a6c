#pragma once
// What the two Microsoft Store editions (MicrosoftZT and the store edition) share: the Store starts
// the program with no argument (any argument ends the start with 104), a channel that is not ready
// once the window exists only says so, the restart notice is a warning whose answer ends the game
// first, and the store's payment gates count the privileges of the process's token.
#include "StandardChannelState.h"
#include "TokenPrivileges.h"

namespace GAMELAUNCHER {

class MicrosoftEditionChannelState : public StandardChannelState {
  public:
    using StandardChannelState::StandardChannelState;

    void Uninit() override {}
    void OnChannelNotify() override {}

  protected:
    ArgsRule ArgumentRule() const override {
        ArgsRule rule;
        rule.form = ArgsForm::NoneAllowed;
        return rule;
    }
    ActionRule ActionVariant() const override {
        ActionRule rule;
        rule.retryWhenNotReady = false;
        return rule;
    }
    RestartNoticeRule RestartNotice() const override {
        RestartNoticeRule rule;
        rule.titleKey = L"Warning";
        rule.endGameFirst = true;
        return rule;
    }
    // The privilege count of the process's token; false when the token cannot be opened (a seam
    // for tests).
    virtual bool CountPrivileges(int* count) const { return CountOwnTokenPrivileges(count); }
};

}  // namespace GAMELAUNCHER
