/*
 * Finds the bytes behind a resource id or path, and keeps the texts that are looked up by id.
 * ReadFile translates an id through the resource list, then reads an absolute path from the disk
 * and a relative one from the zip in memory or, failing that, from the resource folder. minizip
 * works on the zip through callbacks over a small cursor, so nothing is unpacked to disk. No
 * method here takes a lock, so changes to the zip, folder, list or texts must not overlap with use
 * on another thread.
 */
#include "duilib/UIResourceManager.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

#include "UIUtils.h"
#include "duilib/UIHandles.h"

namespace DuiLib {

namespace {

// Skins, images and language files are small; anything bigger is not one of ours.
const size_t kMaxResourceSize = 64u * 1024u * 1024u;

// minizip reads the resource zip straight from memory through these callbacks.
struct MemoryZip {
  // Not owned: the bytes must stay in place while an archive is open on them. The callbacks keep
  // pos between 0 and size.
  const unsigned char* data;
  size_t size;
  size_t pos;
};

// The cursor itself serves as the stream, so the other callbacks get it back as their stream
// argument and there is nothing to free on close.
voidpf ZCALLBACK MemOpen(voidpf opaque, const char* /*filename*/, int /*mode*/) {
  auto* zip = static_cast<MemoryZip*>(opaque);
  zip->pos = 0;
  return zip;
}

// Returns fewer bytes than asked at the end of the data: with 10 left, a request for 64 copies 10.
// The subtraction cannot wrap, as pos stays within size.
uLong ZCALLBACK MemRead(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
  auto* zip = static_cast<MemoryZip*>(stream);
  size_t left = zip->size - zip->pos;
  size_t n = size < left ? size : left;
  std::memcpy(buf, zip->data + zip->pos, n);
  zip->pos += n;
  return static_cast<uLong>(n);
}

// The archive is only read; 0 bytes written tells minizip that a write failed.
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

long ZCALLBACK MemTell(voidpf /*opaque*/, voidpf stream) {
  return static_cast<long>(static_cast<MemoryZip*>(stream)->pos);
}

// A target past the end is refused and leaves pos where it was. The end itself is allowed, because
// minizip seeks there and asks MemTell to learn the archive's size.
long ZCALLBACK MemSeek(voidpf /*opaque*/, voidpf stream, uLong offset, int origin) {
  auto* zip = static_cast<MemoryZip*>(stream);
  size_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = zip->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = zip->size; break;
    default: return -1;
  }
  if (base + offset > zip->size) return -1;
  zip->pos = base + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// Why a file of the disk could not be read, for the caller's log: which file, and what stood in
// the way (it is missing, a folder, locked by another program, too big).
std::wstring DescribeOpenFailure(const std::wstring& path, DWORD error) {
  // Asked before the error code is looked at: opening a folder fails with "access denied", which
  // would not tell the reader of the log what is wrong.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return path + L": no such file";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return path + L": a folder, not a file";
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
    return path + L": locked by another program (error " + std::to_wstring(error) + L")";
  return path + L": cannot be opened (error " + std::to_wstring(error) + L")";
}

// Reads the whole file or reports failure. It only ever sets tooLarge to true, so the caller has
// to reset it first, as ReadFile does.
bool ReadDiskFile(const std::wstring& path, std::string& bytes, size_t maxBytes, bool* tooLarge, std::wstring* why) {
  detail::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    // Fetched at once, since the calls that describe the failure overwrite the thread's last
    // error.
    const DWORD error = ::GetLastError();
    if (why != nullptr) *why = DescribeOpenFailure(path, error);
    return false;
  }
  bool ok = false;
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    if (why != nullptr) *why = path + L": its size cannot be read (error " + std::to_wstring(::GetLastError()) + L")";
  } else if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    if (tooLarge != nullptr) *tooLarge = true;
    if (why != nullptr)
      *why = path + L": " + std::to_wstring(size.QuadPart) + L" bytes, over the read limit of " +
             std::to_wstring(maxBytes) + L" bytes";
  } else {
    // The size fits the DWORD that the read call takes, because ReadFile caps maxBytes at 64 MiB.
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    // An empty file succeeds without a read. A file that shrank after its size was taken delivers
    // fewer bytes than asked and counts as failed.
    ok = bytes.empty() ||
         (::ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
    if (!ok && why != nullptr) *why = path + L": read failed (error " + std::to_wstring(::GetLastError()) + L")";
  }
  if (!ok) bytes.clear();
  return ok;
}

// An open zip archive, closed with unzClose.
struct ZipCloser {
  void operator()(void* zip) const { unzClose(static_cast<unzFile>(zip)); }
};
using ZipArchive = std::unique_ptr<void, ZipCloser>;

}  // namespace

// Built on first use; the language guarantees a single construction even when several threads
// arrive together.
CResourceManager& CResourceManager::GetInstance() {
  static CResourceManager instance;
  return instance;
}

// ReadFile joins folder and name by plain appending, so the folder must end in a separator. An
// empty folder stays empty, and relative names then resolve against the process's current
// directory.
void CResourceManager::SetResourcePath(const std::wstring& folder) {
  m_resourcePath = folder;
  if (!m_resourcePath.empty() && m_resourcePath.back() != L'\\' && m_resourcePath.back() != L'/') {
    m_resourcePath.push_back(L'\\');
  }
}

// Copies the bytes, so the caller may release its own afterwards. No data removes the zip and
// counts as success; too much data returns false and keeps the earlier zip. The content is not
// examined here, so a broken archive first shows when ReadFromZip opens it.
bool CResourceManager::SetResourceZip(const void* data, size_t size) {
  if (data == nullptr || size == 0) {
    m_zip.clear();
    return true;
  }
  if (size > kMaxResourceSize) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  m_zip.assign(p, p + size);
  return true;
}

bool CResourceManager::LoadResourceZipFromResource(HINSTANCE module, LPCTSTR type, LPCTSTR id) {
  // FindResourceW wants the name before the type, the reverse of this method's parameters.
  HRSRC res = ::FindResourceW(module, id, type);
  if (res == nullptr) return false;
  HGLOBAL global = ::LoadResource(module, res);
  if (global == nullptr) return false;
  DWORD size = ::SizeofResource(module, res);
  const void* data = ::LockResource(global);
  // An empty resource must stop here: SetResourceZip would take size 0 as the wish to drop the zip
  // and return true.
  if (data == nullptr || size == 0) return false;
  return SetResourceZip(data, size);
}

// True has two meanings: the entry was read whole, or it exists but exceeds maxBytes, in which
// case bytes is not filled and tooLarge is set. False sends ReadFile on to the folder.
bool CResourceManager::ReadFromZip(const std::wstring& path, std::string& bytes, size_t maxBytes,
                                   bool* tooLarge) const {
  if (m_zip.empty()) return false;
  // Declared before archive so that it outlives it: closing the archive still passes this cursor
  // to MemClose.
  MemoryZip mem = {m_zip.data(), m_zip.size(), 0};
  zlib_filefunc_def funcs = {};
  funcs.zopen_file = MemOpen;
  funcs.zread_file = MemRead;
  funcs.zwrite_file = MemWrite;
  funcs.ztell_file = MemTell;
  funcs.zseek_file = MemSeek;
  funcs.zclose_file = MemClose;
  funcs.zerror_file = MemError;
  funcs.opaque = &mem;
  // The name is only a label, as MemOpen ignores it.
  ZipArchive archive(unzOpen2("memory.zip", &funcs));
  if (!archive) return false;
  unzFile uf = static_cast<unzFile>(archive.get());
  bool ok = false;
  std::string name = detail::WideToUtf8(detail::NormalizeRelativePath(path));
  unz_file_info info = {};
  // The 2 asks minizip to compare names without regard to case, much as the disk does for the
  // folder. The size stated in the archive is checked against maxBytes before a buffer of that
  // size is made.
  const bool found = !name.empty() && unzLocateFile(uf, name.c_str(), 2) == UNZ_OK &&
                     unzGetCurrentFileInfo(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
  if (found && info.uncompressed_size > maxBytes) {
    if (tooLarge) *tooLarge = true;
    return true;  // found: the folder is not asked for a file of the same name
  }
  if (found && unzOpenCurrentFile(uf) == UNZ_OK) {
    bytes.assign(info.uncompressed_size, '\0');
    size_t done = 0;
    ok = true;
    // One call may deliver less than asked, so the loop goes on until the buffer is full. A result
    // of 0 before that means the entry is shorter than stated. An empty entry skips the loop and
    // succeeds.
    while (done < bytes.size()) {
      int n = unzReadCurrentFile(uf, &bytes[done], static_cast<unsigned>(bytes.size() - done));
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    // Closing checks the CRC: a damaged entry is not handed out.
    if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  }
  if (!ok) bytes.clear();
  return ok;
}

// Adds to the list already held, replacing the path of an id that is listed twice. The file itself
// goes through ReadFile and may therefore lie in the zip. The tree is walked only after the whole
// document parsed, so an XML error leaves the list unchanged.
bool CResourceManager::LoadResource(LPCTSTR listFile, std::wstring* why) {
  std::string bytes;
  if (listFile == nullptr) return false;
  if (!ReadFile(listFile, bytes, why)) return false;
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
  if (!parsed) {
    if (why != nullptr)
      *why = std::wstring(listFile) + L": XML error at byte " + std::to_wstring(parsed.offset) + L": " +
             detail::Utf8ToWide(parsed.description());
    return false;
  }
  // Visits nodes at every depth, so entries may be grouped under other elements. The element's
  // name does not matter, only that it has a path and an id that is not empty. Returning false
  // from for_each would end the walk early.
  struct Walker : pugi::xml_tree_walker {
    CResourceManager* self;
    bool for_each(pugi::xml_node& node) override {
      pugi::xml_attribute id = node.attribute("id");
      pugi::xml_attribute path = node.attribute("path");
      if (node.type() == pugi::node_element && id && path && *id.value() != '\0') {
        self->AddResource(detail::Utf8ToWide(id.value()), detail::Utf8ToWide(path.value()));
      }
      return true;
    }
  } walker;
  walker.self = this;
  doc.traverse(walker);
  return true;
}

void CResourceManager::AddResource(const std::wstring& id, const std::wstring& path) {
  m_resources[id] = path;
}

std::wstring CResourceManager::GetResourceFile(const std::wstring& id) const {
  auto it = m_resources.find(id);
  return it == m_resources.end() ? std::wstring() : it->second;
}

bool CResourceManager::ReadFile(const std::wstring& idOrPath, std::string& bytes, std::wstring* why) const {
  return ReadFile(idOrPath, bytes, kMaxResourceSize, nullptr, why);
}

bool CResourceManager::ReadFile(const std::wstring& idOrPath, std::string& bytes, size_t maxBytes, bool* tooLarge,
                                std::wstring* why) const {
  bytes.clear();
  if (tooLarge != nullptr) *tooLarge = false;
  // A caller can lower the limit but not raise it above the one for all resources.
  maxBytes = std::min(maxBytes, kMaxResourceSize);
  if (idOrPath.empty()) {
    if (why != nullptr) *why = L"no file named";
    return false;
  }
  std::wstring path = idOrPath;
  // Text that is no listed id is taken as a path itself, so callers may pass either.
  auto it = m_resources.find(idOrPath);
  const bool listed = it != m_resources.end();
  if (listed) path = it->second;
  bool ok = false;
  // Kept apart from tooLarge, which may be null, because the choice below depends on it.
  bool zipTooLarge = false;
  if (detail::IsAbsolutePath(path)) {
    ok = ReadDiskFile(path, bytes, maxBytes, tooLarge, why);
  } else if (ReadFromZip(path, bytes, maxBytes, &zipTooLarge)) {
    // An entry over the limit ends the search, so a file of the same name in the folder cannot
    // take its place.
    if (!zipTooLarge) return true;
    if (tooLarge != nullptr) *tooLarge = true;
    if (why != nullptr)
      *why = path + L" (in the resource zip): over the read limit of " + std::to_wstring(maxBytes) + L" bytes";
    return false;
  } else {
    std::wstring relative = path;
    for (wchar_t& c : relative) {
      if (c == L'/') c = L'\\';
    }
    ok = ReadDiskFile(m_resourcePath + relative, bytes, maxBytes, tooLarge, why);
  }
  // A skin id that the list lacks was read as a file name: say that the list is what misses it.
  if (!ok && !listed && why != nullptr && idOrPath.find_first_of(L"./\\") == std::wstring::npos)
    *why = L"the resource list has no entry " + idOrPath + L" (" + *why + L")";
  return ok;
}

// Drops only the id list; zip, folder and texts stay.
void CResourceManager::ResetResource() { m_resources.clear(); }

// An unknown id, or one whose text is empty, comes back as the id itself.
std::wstring CResourceManager::GetText(const std::wstring& id) const {
  auto it = m_texts.find(id);
  if (it == m_texts.end() || it->second.empty()) return id;
  return it->second;
}

void CResourceManager::AddText(const std::wstring& id, const std::wstring& text) { m_texts[id] = text; }

bool CResourceManager::HasText(const std::wstring& id) const { return m_texts.count(id) != 0; }

void CResourceManager::ResetTextMap() { m_texts.clear(); }

// Refreshes only ids already added through AddText. A null answer keeps the old text; an empty one
// replaces it, and GetText then returns the id. The query must not call ResetTextMap, which would
// remove the entry the loop stands on.
void CResourceManager::ReloadText() {
  if (m_textQuery == nullptr) return;
  for (auto& entry : m_texts) {
    LPCTSTR text = m_textQuery->QueryControlText(entry.first.c_str(), L"");
    if (text != nullptr) entry.second = text;
  }
}

}  // namespace DuiLib
