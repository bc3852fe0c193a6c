/*
 * Picks a usable download root, stores the choice in an ini file, and maps account names to
 * folders. Both functions touch the disk: they test for existing folders and create the one they
 * return when needed.
 */
#include "foundation/data_folder_rules.h"

#include <windows.h>

#include <vector>

#include "foundation/base64_codec.h"
#include "foundation/drives.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"

namespace {

std::wstring TrimmedLower(std::wstring text) {
    TrimLeftW(text);
    TrimRightW(text);
    ToLowerW(text);
    return text;
}

bool Usable(const std::wstring& folder) {
    // The search is for a lower-case "g:", so the text must have gone through TrimmedLower first.
    return folder.find(L"g:") == std::wstring::npos && !folder.empty() && DirectoryExists(folder);
}

}  // namespace

std::wstring ResolveConfiguredFolder(const std::wstring& preferred, const std::wstring& settingsFile,
                                     const std::wstring& key, uint64_t& kb, DriveSource& drives) {
    std::wstring folder = TrimmedLower(preferred);
    if (!Usable(folder)) {
        wchar_t value[MAX_PATH] = {};
        // A missing key or file yields the empty default, which Usable rejects, so the drive
        // choice follows.
        GetPrivateProfileStringW(L"General", key.c_str(), L"", value, MAX_PATH, settingsFile.c_str());
        folder = TrimmedLower(value);
        if (!Usable(folder)) {
            if (kb == 0) kb = kDefaultDataFolderKb;
            std::wstring root;
            // The folder changes only on success; otherwise it still holds the remembered value.
            if (SelectInstallDriveFrom(drives, root, kb)) folder = root + L"Marvane\\";
        }
    }
    WritePrivateProfileStringW(L"General", key.c_str(), folder.c_str(), settingsFile.c_str());
    if (!DirectoryExists(folder)) CreateMultipleDirectory(folder);
    SetHiddenAttribute(folder.c_str());
    return folder;
}

std::wstring AccountFolderIn(const std::wstring& base, const std::wstring& name) {
    if (name.empty()) return base;
    // Tested before encoding, so an account that already has a plainly named folder keeps using
    // it.
    if (DirectoryExists(base + name)) return base + name + L"\\";
    const std::string bytes = WideToUtf8(name);
    std::vector<char> encoded(Base64Codec::EncodedSize(static_cast<int>(bytes.size())), '\0');
    Base64Codec codec;
    codec.Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                 encoded.data(), encoded.size());
    // Read as a C string, so the text ends at the first zero in the buffer.
    const std::wstring folder = base + Utf8ToWide(encoded.data());
    CreateMultipleDirectory(folder);
    return folder + L"\\";
}
