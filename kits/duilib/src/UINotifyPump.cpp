#include "duilib/UINotifyPump.h"

#include <string>

#include "duilib/UIControl.h"

namespace DuiLib {

const DUI_MSGMAP* CNotifyPump::GetMessageMap() const { return nullptr; }

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
  std::wstring name = msg.pSender != nullptr ? msg.pSender->GetName() : std::wstring();
  // Two passes over the whole chain of maps: entries for this control's name first, then the
  // defaults (entries without a name) for the notification type.
  for (int pass = 0; pass < 2; ++pass) {
    for (const DUI_MSGMAP* map = GetMessageMap(); map != nullptr; map = map->pBaseMap) {
      for (const DUI_MSGMAP_ENTRY* entry = map->lpEntries; entry != nullptr && entry->sMsgType != nullptr;
           ++entry) {
        if (msg.sType != entry->sMsgType) continue;
        bool named = entry->sCtrlName != nullptr && *entry->sCtrlName != 0;
        if (pass == 0 && (!named || name != entry->sCtrlName)) continue;
        if (pass == 1 && named) continue;
        (this->*(entry->pfn))(msg);
        return true;
      }
    }
  }
  return false;
}

}  // namespace DuiLib
