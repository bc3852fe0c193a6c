#pragma once
// Notify maps: each window class lists (notification type, control name) -> member function.
//
//   class MyWnd : public DuiLib::WindowImplBase {
//     DUI_DECLARE_MESSAGE_MAP()
//     void OnApply(DuiLib::TNotifyUI& msg);
//   };
//   DUI_BEGIN_MESSAGE_MAP(MyWnd, DuiLib::WindowImplBase)
//     DUI_ON_CLICK_CTRNAME(L"btn_apply", OnApply)
//   DUI_END_MESSAGE_MAP()
//
// An entry with a control name beats one without (the default for that type); a class's own
// entries come before those of its bases.
#include "duilib/UIDefine.h"

namespace DuiLib {

class CNotifyPump;
typedef void (CNotifyPump::*DUI_PMSG)(TNotifyUI& msg);

struct DUI_MSGMAP_ENTRY {
  LPCTSTR sMsgType;
  LPCTSTR sCtrlName;
  DUI_PMSG pfn;
};

struct DUI_MSGMAP {
  const DUI_MSGMAP* pBaseMap;
  const DUI_MSGMAP_ENTRY* lpEntries;
};

class CNotifyPump {
 public:
  virtual ~CNotifyPump() = default;
  // Runs the map entry that matches; false when none does.
  bool LoopDispatch(TNotifyUI& msg);

 protected:
  virtual const DUI_MSGMAP* GetMessageMap() const;
};

}  // namespace DuiLib

#define DUI_DECLARE_MESSAGE_MAP()                                     \
 protected:                                                           \
  const DuiLib::DUI_MSGMAP* GetMessageMap() const override;           \
                                                                      \
 private:

#define DUI_BEGIN_MESSAGE_MAP(theClass, baseClass)                    \
  const DuiLib::DUI_MSGMAP* theClass::GetMessageMap() const {         \
    typedef theClass DuiThisClass;                                    \
    static const DuiLib::DUI_MSGMAP* const s_base = this->baseClass::GetMessageMap(); \
    static const DuiLib::DUI_MSGMAP_ENTRY s_entries[] = {

#define DUI_ON_MSGTYPE(msgtype, memberFxn) \
  {msgtype, L"", static_cast<DuiLib::DUI_PMSG>(&DuiThisClass::memberFxn)},

#define DUI_ON_MSGTYPE_CTRNAME(msgtype, ctrname, memberFxn) \
  {msgtype, ctrname, static_cast<DuiLib::DUI_PMSG>(&DuiThisClass::memberFxn)},

#define DUI_ON_CLICK_CTRNAME(ctrname, memberFxn) \
  DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_CLICK, ctrname, memberFxn)

#define DUI_ON_SELECTCHANGED_CTRNAME(ctrname, memberFxn) \
  DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, ctrname, memberFxn)

#define DUI_END_MESSAGE_MAP()                                         \
  {nullptr, nullptr, nullptr}                                         \
  };                                                                  \
  static const DuiLib::DUI_MSGMAP s_map = {s_base, s_entries};        \
  return &s_map;                                                      \
  }
