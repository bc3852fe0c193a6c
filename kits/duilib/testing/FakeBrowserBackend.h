#pragma once
// A stand-in for the Internet Explorer control in tests: it records what the host asks of the
// browser and fires the browser's events into the host's IDispatch, the same way the real
// control's DWebBrowserEvents2 arrive.
//
//   DuiLib::CFakeBrowserBackend::Install();   // every CWebBrowserUI made afterwards gets a fake
//   ... build the window ...
//   auto* fake = DuiLib::CFakeBrowserBackend::Last();
//   fake->FireDocumentComplete(L"https://example.test/");
#include <string>
#include <vector>

#include "duilib/UIBrowserIdentity.h"
#include "duilib/UIWebBrowser.h"

namespace DuiLib {

class CFakeBrowserBackend : public IBrowserBackend, public IBrowserIdentity {
 public:
  explicit CFakeBrowserBackend(CWebBrowserUI* host);
  ~CFakeBrowserBackend() override;

  static void Install();
  static void Uninstall();
  // The most recently made fake that still lives, or null.
  static CFakeBrowserBackend* Last();
  static size_t LiveCount();
  // When set, Create fails (a machine without the browser).
  static void SetCreateFails(bool fail);

  bool Create(HWND hwndParent, const RECT& rc) override;
  void SetPos(const RECT& rc) override;
  void SetVisible(bool bVisible) override;
  HRESULT Navigate2(const std::wstring& url) override;
  HRESULT SetSilent(bool bSilent) override;
  IWebBrowser2* GetWebBrowser2() override { return nullptr; }
  // The fake's top-level document is its own dispatch object; frames have another.
  bool IsTopLevel(IDispatch* pDisp) const override;
  void Destroy() override;

  // What the host asked for.
  CWebBrowserUI* Host() const { return m_host; }
  const std::vector<std::wstring>& Navigations() const { return m_navigations; }
  bool IsSilent() const { return m_silent; }
  bool IsVisible() const { return m_visible; }
  bool IsCreated() const { return m_created; }
  bool IsDestroyed() const { return m_destroyed; }
  HWND Parent() const { return m_parent; }
  RECT Pos() const { return m_pos; }

  // Events, through the host's IDispatch::Invoke. The bool results are the Cancel flags the
  // handler left.
  // Of the top-level document.
  HRESULT FireDocumentComplete(const std::wstring& url);
  // Of a frame inside the page (its own dispatch pointer, not the browser's).
  HRESULT FireFrameDocumentComplete(const std::wstring& url);
  HRESULT FireNavigateComplete2(const std::wstring& url);
  HRESULT FireNavigateError(const std::wstring& url, LONG statusCode, bool* cancel = nullptr);
  // Of a frame inside the page.
  HRESULT FireFrameNavigateError(const std::wstring& url, LONG statusCode, bool* cancel = nullptr);
  // A navigation of the page itself (a link, a script, a server's redirect), or of a frame in it.
  HRESULT FireBeforeNavigate2(const std::wstring& url, bool* cancel = nullptr);
  HRESULT FireFrameBeforeNavigate2(const std::wstring& url, bool* cancel = nullptr);
  HRESULT FireNewWindow3(const std::wstring& url, const std::wstring& context, bool* cancel = nullptr);
  HRESULT FireTitleChange(const std::wstring& title);
  HRESULT FireProgressChange(LONG progress, LONG progressMax);

  // A page script calling window.external.<method>(args...): GetExternal, GetIDsOfNames, Invoke.
  // An external that has IDispatchEx is called as the browser does, by InvokeEx with the calling
  // document's site. The reply is the result converted to text (empty when there is none).
  HRESULT CallExternal(const std::wstring& method, const std::vector<VARIANT>& args, std::wstring* reply);
  HRESULT CallExternal(const std::wstring& method, const std::wstring& arg, std::wstring* reply);
  // The same call made by a script of a frame inside the page.
  HRESULT CallExternalFromFrame(const std::wstring& method, const std::wstring& arg, std::wstring* reply);

 private:
  HRESULT Fire(DISPID id, std::vector<VARIANT>& args);
  HRESULT FireDocumentCompleteFrom(IDispatch* source, const std::wstring& url);
  HRESULT FireNavigateErrorFrom(IDispatch* source, const std::wstring& url, LONG statusCode, bool* cancel);
  HRESULT FireBeforeNavigate2From(IDispatch* source, const std::wstring& url, bool* cancel);
  HRESULT CallExternalFrom(IDispatch* document, const std::wstring& method, const std::vector<VARIANT>& args,
                           std::wstring* reply);

  CWebBrowserUI* m_host;
  std::vector<std::wstring> m_navigations;
  bool m_silent = false;
  bool m_visible = true;
  bool m_created = false;
  bool m_destroyed = false;
  HWND m_parent = nullptr;
  RECT m_pos = {0, 0, 0, 0};
  IDispatch* m_top;    // stands for the browser object
  IDispatch* m_frame;  // stands for a frame's window
};

}  // namespace DuiLib
