#pragma once
// CDialogBuilder: makes a control tree from a skin. The skin is XML text (it starts with "<"),
// an id of the resource list (such as "XML_MSGBOX") or a path under the resource folder or in
// the resource zip. The Window element's attributes, Font and Default elements go to the paint
// manager; element names the builder does not know go to the callback.
#include <string>

#include "duilib/UIDefine.h"

namespace DuiLib {

class CDialogBuilder {
 public:
  CControlUI* Create(LPCTSTR pstrSkin, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
  // The reason of the last failure ("cannot read ...", "XML error ..."), empty after a success.
  const std::wstring& GetLastError() const { return m_sError; }

  // Makes a control of a class the kit knows ("Button", "VerticalLayout", ...); null otherwise.
  static CControlUI* CreateKnownControl(LPCTSTR pstrClass);

 private:
  std::wstring m_sError;
};

}  // namespace DuiLib
