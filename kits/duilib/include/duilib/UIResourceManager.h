#pragma once
// The kit's one process-wide resource manager: where skins, images and language files come from
// (a folder with its list res.xml, or a zip held in memory), and the text table that turns text
// ids of skins and notices into the texts of the current language.
#include <windows.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace DuiLib {

// Asked again for every id of the text table when the texts are reloaded.
class IQueryControlText {
 public:
  virtual LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) = 0;

 protected:
  ~IQueryControlText() = default;
};

class CResourceManager {
 public:
  static CResourceManager& GetInstance();

  // --- where resources live ---
  // Folder that relative resource paths start from; a trailing separator is added when missing.
  void SetResourcePath(const std::wstring& folder);
  const std::wstring& GetResourcePath() const { return m_resourcePath; }
  // A zip (copied) whose entries are looked up before the folder. Empty data removes it.
  bool SetResourceZip(const void* data, size_t size);
  // The zip stored in a module as a resource of the given type and id.
  bool LoadResourceZipFromResource(HINSTANCE module, LPCTSTR type, LPCTSTR id);
  bool HasResourceZip() const { return !m_zip.empty(); }
  // Reads the id list (res.xml by default): every element with the attributes "id" and "path"
  // adds an entry. Returns false when the list cannot be read or parsed; why then says which file
  // and what is wrong with it.
  bool LoadResource(LPCTSTR listFile = L"res.xml", std::wstring* why = nullptr);
  void AddResource(const std::wstring& id, const std::wstring& path);
  // The relative path that an id names, or an empty text.
  std::wstring GetResourceFile(const std::wstring& id) const;
  // The bytes of a resource given by id, relative path or absolute path. False when it cannot be
  // read; why then names the file and the cause (missing, a folder, locked, over the read limit).
  bool ReadFile(const std::wstring& idOrPath, std::string& bytes, std::wstring* why = nullptr) const;
  // The same, bounded by maxBytes: a resource that holds more is not read, and *tooLarge is set.
  bool ReadFile(const std::wstring& idOrPath, std::string& bytes, size_t maxBytes, bool* tooLarge = nullptr,
                std::wstring* why = nullptr) const;
  void ResetResource();

  // --- text table ---
  // The text of an id; a missing id or an empty text gives the id itself.
  std::wstring GetText(const std::wstring& id) const;
  void AddText(const std::wstring& id, const std::wstring& text);
  bool HasText(const std::wstring& id) const;
  void ResetTextMap();
  size_t GetTextCount() const { return m_texts.size(); }
  // Fills the text table from a JSON language file (UTF-8, NUL-terminated): every member of the
  // root object sets the entry of its name. Always true; invalid text leaves the table as it is.
  bool LoadLanguageJson(const char* text);
  void SetTextQueryCallback(IQueryControlText* callback) { m_textQuery = callback; }
  // Asks the text query again for every id of the table (nothing without a query).
  void ReloadText();
  const std::wstring& GetLanguage() const { return m_language; }
  void SetLanguage(const std::wstring& language) { m_language = language; }

 private:
  CResourceManager() = default;
  bool ReadFromZip(const std::wstring& path, std::string& bytes, size_t maxBytes, bool* tooLarge) const;

  std::wstring m_resourcePath;
  std::vector<unsigned char> m_zip;
  std::map<std::wstring, std::wstring> m_resources;
  std::unordered_map<std::wstring, std::wstring> m_texts;
  IQueryControlText* m_textQuery = nullptr;
  std::wstring m_language;
};

}  // namespace DuiLib
