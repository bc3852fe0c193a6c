/*
 * Turns language files into UI texts in two ways: LoadLanguageJson pushes the pairs into the
 * resource manager's table, while LanguageFileTextQuery answers single ids from a map it rebuilds
 * when the manager's language changes. They treat an unusable text differently: the first stores
 * the id as its own text, the second leaves the id out and answers null.
 */
#include "ui/LanguageFileTextQuery.h"

#include <json/json.h>

#include <cstring>
#include <string>

#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

namespace DuiLib {

// A text that is not valid UTF-8 converts to nothing, and then shows its id.
std::wstring StrictUtf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only counts UTF-16 units; the two UTF-8 bytes of "é" give n = 1. The explicit
  // length keeps a terminator out of the count, and the flag makes malformed bytes return 0
  // instead of replacement characters.
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

bool CResourceManager::LoadLanguageJson(const char* text) {
  if (text == nullptr) return true;
  // A language file with a syntax slip (a trailing comma included) is not a language file:
  // the texts of the language loaded before stay.
  Json::Value root;
  std::string reason;
  if (!ParseJsonFile(std::string(text, std::strlen(text)), &root, &reason)) {
    if (*text)
      WriteLog(L"[language] the language file does not parse, the texts stay: %ls", Utf8ToWide(reason).c_str());
    return true;
  }
  if (!root.isObject()) return true;
  // getMemberNames lists the names in ascending byte order.
  for (const std::string& name : root.getMemberNames()) {
    const Json::Value& member = root[name];
    // A value that is no string counts as empty, so {"a": 5} stores "a" under the id "a".
    std::string value = (!name.empty() && member.isString()) ? member.asString() : std::string();
    std::wstring id = StrictUtf8ToWide(name);
    std::wstring translated = StrictUtf8ToWide(value);
    if (translated.empty()) translated = id;
    if (name.empty() || id.empty()) continue;
    AddText(id, translated);
  }
  return true;
}

}  // namespace DuiLib

LanguageFileTextQuery::LanguageFileTextQuery(Loader loader) : loader_(std::move(loader)) {}

LPCTSTR LanguageFileTextQuery::QueryControlText(LPCTSTR id, LPCTSTR) {
    if (id == nullptr || !loader_) return nullptr;
    const std::wstring& language = DuiLib::CResourceManager::GetInstance().GetLanguage();
    // loaded_ forces the first load even when the manager's language equals the initial language_.
    if (!loaded_ || language != language_) {
        language_ = language;
        // Set before the file is read, so one that is empty or does not parse is not read again on
        // each query; its ids answer null until the language changes.
        loaded_ = true;
        texts_.clear();
        const std::string text = loader_(language);
        Json::Value root;
        if (!text.empty() && ParseJsonFile(text, &root) && root.isObject()) {
            for (const std::string& name : root.getMemberNames()) {
                const std::wstring key = DuiLib::StrictUtf8ToWide(name);
                const std::wstring value =
                    root[name].isString() ? DuiLib::StrictUtf8ToWide(root[name].asString()) : std::wstring();
                if (!key.empty() && !value.empty()) texts_[key] = value;
            }
        }
    }
    auto it = texts_.find(id);
    // The pointer leads into texts_ and holds only until a query after a language change clears
    // the map.
    return it == texts_.end() ? nullptr : it->second.c_str();
}
