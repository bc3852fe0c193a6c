#pragma once
// The sample skin's window, loaded from the resource folder beside the test program or from the
// zip stored in the test program, plus a capture of what it paints.
#include <string>
#include <vector>

#include "duilib/UIlib.h"

namespace sample {

enum class Source { kFolder, kZipResource };

// Points the kit at the sample skin for one source.
void UseSource(Source source);

class SampleWnd : public DuiLib::WindowImplBase {
 public:
  explicit SampleWnd(Source source) : m_source(source) {}
  std::vector<std::wstring> events;
  DuiLib::CPaintManagerUI& pm() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"DuiSampleWnd"; }
  std::wstring GetSkinFile() override {
    return m_source == Source::kFolder ? L"XML_SAMPLE" : L"xml/sample.xml";
  }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override {
    return m_source == Source::kFolder ? DuiLib::UILIB_FILE : DuiLib::UILIB_ZIPRESOURCE;
  }
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(130); }
  void OnClickNamed(DuiLib::TNotifyUI& msg) {
    events.push_back(L"click:" + msg.pSender->GetName());
    OnClick(msg);  // the kit's own buttons (close, minimise)
  }
  void OnApply(DuiLib::TNotifyUI&) { events.push_back(L"apply"); }
  void OnSelect(DuiLib::TNotifyUI& msg) { events.push_back(L"select:" + msg.pSender->GetName()); }

 private:
  Source m_source;
  DUI_DECLARE_MESSAGE_MAP()
};

// The window's client area as painted by the kit, pixel by pixel (0x00RRGGBB).
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;
  DWORD At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};
Capture PaintToMemory(DuiLib::CPaintManagerUI& pm);

}  // namespace sample
