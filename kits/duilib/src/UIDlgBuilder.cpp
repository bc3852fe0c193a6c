/*
 * Builds a tree of controls from an XML skin, given as text or as the name of a resource. Create
 * parses the XML, applies the window's attributes and its font and default settings to the paint
 * manager, and then builds the first control with its children recursively. Settings take effect
 * in document order, so defaults must stand before the control that is to use them. On failure
 * Create returns null and leaves the reason in m_sError.
 */
#include "duilib/UIDlgBuilder.h"

#include <algorithm>
#include <cwctype>
#include <pugixml.hpp>

#include "duilib/UIButton.h"
#include "duilib/UIContainer.h"
#include "duilib/UIEdit.h"
#include "duilib/UILabel.h"
#include "duilib/UILayouts.h"
#include "duilib/UIManager.h"
#include "duilib/UIOption.h"
#include "duilib/UICombo.h"
#include "duilib/UIResourceManager.h"
#include "duilib/UIWebBrowser.h"
#include "UIUtils.h"

namespace DuiLib {

namespace {

using detail::EqualNoCase;
using detail::Utf8ToWide;

// Recursion guard: a skin is a few levels deep; a hostile one must not blow the stack.
const int kMaxDepth = 64;

void ApplyWindowElement(const pugi::xml_node& window, CPaintManagerUI* pm) {
  for (pugi::xml_attribute attr : window.attributes()) {
    std::wstring name = Utf8ToWide(attr.name());
    std::wstring value = Utf8ToWide(attr.value());
    RECT rc = {};
    SIZE sz = {};
    if (EqualNoCase(name.c_str(), L"size")) {
      if (ParseSize(value.c_str(), sz)) pm->SetInitSize(sz.cx, sz.cy);
    } else if (EqualNoCase(name.c_str(), L"caption")) {
      if (ParseRect(value.c_str(), rc)) pm->SetCaptionRect(rc);
    } else if (EqualNoCase(name.c_str(), L"sizebox")) {
      if (ParseRect(value.c_str(), rc)) pm->SetSizeBox(rc);
    } else if (EqualNoCase(name.c_str(), L"roundcorner")) {
      // Negative corner sizes are raised to 0, so "-5,8" becomes 0 x 8.
      if (ParseSize(value.c_str(), sz)) pm->SetRoundCorner(std::max<LONG>(sz.cx, 0), std::max<LONG>(sz.cy, 0));
    } else if (EqualNoCase(name.c_str(), L"mininfo")) {
      if (ParseSize(value.c_str(), sz)) pm->SetMinInfo(sz.cx, sz.cy);
    } else if (EqualNoCase(name.c_str(), L"maxinfo")) {
      if (ParseSize(value.c_str(), sz)) pm->SetMaxInfo(sz.cx, sz.cy);
    } else if (EqualNoCase(name.c_str(), L"showshadow")) {
      pm->SetShowShadow(ParseBool(value.c_str()));
    } else if (EqualNoCase(name.c_str(), L"shadowimage")) {
      pm->SetShadowImage(value.c_str());
    } else if (EqualNoCase(name.c_str(), L"shadowcorner")) {
      if (ParseRect(value.c_str(), rc)) pm->SetShadowCorner(rc);
    } else if (EqualNoCase(name.c_str(), L"defaultfontcolor")) {
      pm->SetDefaultFontColor(ParseColor(value.c_str()));
    } else if (EqualNoCase(name.c_str(), L"disabledfontcolor")) {
      pm->SetDefaultDisabledColor(ParseColor(value.c_str()));
    }
    // Runs for every attribute, also for those handled above and for those whose value did not
    // parse, so the manager receives the raw text of them all.
    pm->SetWindowAttribute(name.c_str(), value.c_str());
  }
}

// Create sends only Font and Default elements here, so the else branch handles Default: name is a
// control class and value is the attribute list that BuildControl applies to controls of that
// class.
void ApplySettingElement(const pugi::xml_node& node, CPaintManagerUI* pm) {
  if (EqualNoCase(Utf8ToWide(node.name()).c_str(), L"Font")) {
    std::wstring face = Utf8ToWide(node.attribute("name").value());
    // A missing size counts as 12. Negative sizes are allowed, within the same limit as positive
    // ones.
    int size = std::clamp(node.attribute("size").as_int(12), -kMaxFontSize, kMaxFontSize);
    bool bold = ParseBool(Utf8ToWide(node.attribute("bold").value()).c_str());
    bool underline = ParseBool(Utf8ToWide(node.attribute("underline").value()).c_str());
    bool italic = ParseBool(Utf8ToWide(node.attribute("italic").value()).c_str());
    bool isDefault = ParseBool(Utf8ToWide(node.attribute("default").value()).c_str());
    pugi::xml_attribute id = node.attribute("id");
    if (id) pm->AddFont(id.as_int(), face.c_str(), size, bold, underline, italic);
    // A font without an id could not be referred to by number, so it becomes the default font. One
    // with an id and default="true" is registered both ways.
    if (isDefault || !id) pm->SetDefaultFont(face.c_str(), size, bold, underline, italic);
  } else {
    std::wstring name = Utf8ToWide(node.attribute("name").value());
    std::wstring value = Utf8ToWide(node.attribute("value").value());
    if (!name.empty()) pm->AddDefaultAttributeList(name.c_str(), value.c_str());
  }
}

bool IsSettingElement(const std::wstring& name) {
  return EqualNoCase(name.c_str(), L"Font") || EqualNoCase(name.c_str(), L"Default");
}

// Builds the control of node and its children. A skin nested deeper than kMaxDepth sets tooDeep:
// its deeper part would be missing from the window, so the whole skin is refused.
CControlUI* BuildControl(const pugi::xml_node& node, IDialogBuilderCallback* callback,
                         CPaintManagerUI* pm, int depth, bool& tooDeep) {
  // The outermost control has depth 0, so depth 64 is still built and depth 65 refuses the skin.
  if (depth > kMaxDepth) {
    tooDeep = true;
    return nullptr;
  }
  std::wstring cls = Utf8ToWide(node.name());
  CControlUI* control = CDialogBuilder::CreateKnownControl(cls.c_str());
  // Built-in classes come first, so the callback can add classes but not replace them. An element
  // that neither knows is skipped together with its children.
  if (control == nullptr && callback != nullptr) control = callback->CreateControl(cls.c_str());
  if (control == nullptr) return nullptr;
  if (pm != nullptr) {
    // The class defaults go in before the element's own attributes, so that the latter can
    // override them.
    std::wstring defaults = pm->GetDefaultAttributeList(cls.c_str());
    if (!defaults.empty()) control->ApplyAttributeList(defaults.c_str());
  }
  for (pugi::xml_attribute attr : node.attributes()) {
    control->SetAttribute(Utf8ToWide(attr.name()).c_str(), Utf8ToWide(attr.value()).c_str());
  }
  // Null for a control that cannot hold children. The cast is valid only if GetInterface hands out
  // exactly an IContainerUI pointer for this name, since it passes through void*.
  auto* container = static_cast<IContainerUI*>(control->GetInterface(L"IContainer"));
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    CControlUI* sub = BuildControl(child, callback, pm, depth + 1, tooDeep);
    // Each level deletes the control it was building and returns null, so the refusal travels up
    // to Create, which reports it.
    if (tooDeep) {
      delete sub;
      delete control;
      return nullptr;
    }
    if (sub == nullptr) continue;
    // A successful Add passes the child to the container. A child that is refused, or whose parent
    // is no container, still belongs to this function and is deleted.
    if (container == nullptr || !container->Add(sub)) delete sub;
  }
  return control;
}

// How a failure names the skin: its id with its file, or "text" for XML given as text.
std::wstring SkinName(const std::wstring& skin, size_t first) {
  if (first != std::wstring::npos && skin[first] == L'<') return L"text";
  const std::wstring file = CResourceManager::GetInstance().GetResourceFile(skin);
  return file.empty() ? skin : skin + L" (" + file + L")";
}

}  // namespace

// Makes a new control that the caller owns, or returns null for an unknown class so that
// BuildControl can ask the callback. A new built-in class needs one more row in the table; its
// lambda must capture nothing, or it would not convert to the function pointer.
CControlUI* CDialogBuilder::CreateKnownControl(LPCTSTR pstrClass) {
  if (pstrClass == nullptr) return nullptr;
  struct Entry {
    LPCTSTR name;
    CControlUI* (*make)();
  };
  static const Entry kControls[] = {
      {L"Control", [] { return new CControlUI(); }},
      {L"Container", []() -> CControlUI* { return new CContainerUI(); }},
      {L"VerticalLayout", []() -> CControlUI* { return new CVerticalLayoutUI(); }},
      {L"HorizontalLayout", []() -> CControlUI* { return new CHorizontalLayoutUI(); }},
      {L"TabLayout", []() -> CControlUI* { return new CTabLayoutUI(); }},
      {L"Label", []() -> CControlUI* { return new CLabelUI(); }},
      {L"Text", []() -> CControlUI* { return new CTextUI(); }},
      {L"Button", []() -> CControlUI* { return new CButtonUI(); }},
      {L"Option", []() -> CControlUI* { return new COptionUI(); }},
      {L"CheckBox", []() -> CControlUI* { return new CCheckBoxUI(); }},
      {L"Edit", []() -> CControlUI* { return new CEditUI(); }},
      {L"Combo", []() -> CControlUI* { return new CComboUI(); }},
      {L"WebBrowser", []() -> CControlUI* { return new CWebBrowserUI(); }},
  };
  for (const Entry& entry : kControls) {
    if (EqualNoCase(entry.name, pstrClass)) return entry.make();
  }
  return nullptr;
}

// The returned root belongs to the caller, unless pParent is given: then it has been added to that
// container and must not be deleted separately.
CControlUI* CDialogBuilder::Create(LPCTSTR pstrSkin, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
  m_sError.clear();
  std::wstring skin = pstrSkin ? pstrSkin : L"";
  size_t first = skin.find_first_not_of(L" \t\r\n");
  std::string xml;
  // A first non-blank character of "<" marks the string as the XML itself; anything else, such as
  // "main.xml", is read through the resource manager.
  if (first != std::wstring::npos && skin[first] == L'<') {
    xml = detail::WideToUtf8(skin);
  } else {
    std::wstring why;
    if (!CResourceManager::GetInstance().ReadFile(skin, xml, &why)) {
      m_sError = L"cannot read skin " + skin + L": " + why;
      return nullptr;
    }
  }
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    m_sError = L"XML error in skin " + SkinName(skin, first) + L" at byte " + std::to_wstring(parsed.offset) + L": " +
               Utf8ToWide(parsed.description());
    return nullptr;
  }
  pugi::xml_node top = doc.document_element();
  CControlUI* root = nullptr;
  bool tooDeep = false;
  if (EqualNoCase(Utf8ToWide(top.name()).c_str(), L"Window")) {
    if (pManager != nullptr) ApplyWindowElement(top, pManager);
    for (pugi::xml_node child : top.children()) {
      // Comments and text between the elements are nodes as well and must be passed over.
      if (child.type() != pugi::node_element) continue;
      std::wstring name = Utf8ToWide(child.name());
      if (IsSettingElement(name)) {
        if (pManager != nullptr) ApplySettingElement(child, pManager);
        continue;
      }
      // Only the first child that yields a control becomes the root; later ones are not built. The
      // loop still goes on, so settings that follow the root reach the manager.
      if (root == nullptr) root = BuildControl(child, pCallback, pManager, 0, tooDeep);
      if (tooDeep) break;
    }
  } else {
    root = BuildControl(top, pCallback, pManager, 0, tooDeep);
  }
  if (tooDeep) {
    delete root;
    m_sError = L"skin " + SkinName(skin, first) + L" is nested deeper than " + std::to_wstring(kMaxDepth) +
               L" levels";
    return nullptr;
  }
  if (root == nullptr) {
    m_sError = L"skin has no control";
    return nullptr;
  }
  if (pParent != nullptr) {
    auto* container = static_cast<IContainerUI*>(pParent->GetInterface(L"IContainer"));
    // A parent that does not take the root leaves it without an owner, so it is deleted before the
    // error is returned.
    if (container == nullptr || !container->Add(root)) {
      delete root;
      m_sError = L"parent is not a container";
      return nullptr;
    }
  }
  return root;
}

}  // namespace DuiLib
