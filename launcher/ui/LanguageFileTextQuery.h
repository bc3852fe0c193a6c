#pragma once
// The launcher's addition to the UI kit's resource manager: DuiLib::CResourceManager::
// LoadLanguageJson, which fills the kit's text table from a language file (lang.js, a JSON
// object of text id -> text). It is declared with the resource manager and defined here.
#include <functional>
#include <map>
#include <string>

#include "duilib/UIResourceManager.h"

namespace DuiLib {
// UTF-8 to UTF-16; a text that is not valid UTF-8 gives the empty text.
std::wstring StrictUtf8ToWide(const std::string& text);
}  // namespace DuiLib

// The kit's text query over the language files: asked for a text id, it answers from the file of
// the resource manager's current language, read through the loader (language key -> the bytes of
// its lang.js). A language change thus reaches every text of the table when the windows reload
// their texts on the language-changed broadcast, in this process and in others.
class LanguageFileTextQuery : public DuiLib::IQueryControlText {
public:
    using Loader = std::function<std::string(const std::wstring& language)>;
    explicit LanguageFileTextQuery(Loader loader);
    LPCTSTR QueryControlText(LPCTSTR id, LPCTSTR type) override;

private:
    Loader loader_;
    std::wstring language_;
    bool loaded_ = false;
    std::map<std::wstring, std::wstring> texts_;
};
