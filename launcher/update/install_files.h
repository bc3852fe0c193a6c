#pragma once
// The file operations of a staged install (staged_install.h): the real ones by default; tests hand
// in a double that makes any of them fail.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/directory_listing.h"
#include "foundation/file_system.h"
#include "foundation/unpack_record.h"

namespace GAMELAUNCHER {

// Unpacks an archive into a folder, noting in record what it writes: 0 or the unpacker's code.
using Unpacker =
    std::function<int(const std::wstring& archive, const std::wstring& folder, UnpackRecord& record)>;

class InstallFiles {
public:
    virtual ~InstallFiles() = default;
    // Unpacks archive into folder with unpack (the caller's unpacker); 0 or its code.
    virtual int Unpack(const std::wstring& archive, const std::wstring& folder, const Unpacker& unpack,
                       UnpackRecord& record) {
        // The staging folder is ours alone: what the unpacker leaves there on failure goes with it.
        return unpack(archive, folder, record);
    }
    // Renames a file or a folder on the same volume; never replaces an existing one.
    virtual bool Move(const std::wstring& from, const std::wstring& to);
    // Moves a file into a staging folder that may lie on another volume (copied there, then the
    // original goes); never replaces an existing one.
    virtual bool Transfer(const std::wstring& from, const std::wstring& to);
    // Bytes free to the caller on the folder's volume; 0 when that cannot be read.
    virtual uint64_t FreeBytes(const std::wstring& folder);
    // The allocation unit of the folder's volume; 0 when that cannot be read.
    virtual uint64_t ClusterBytes(const std::wstring& folder);
    // Writes what the system holds of a file to the disk; false when it could not.
    virtual bool Flush(const std::wstring& file);
    // The same through a handle the caller holds open for writing (the journal's); path names it.
    virtual bool FlushOpen(void* handle, const std::wstring& path);
    // Appends bytes through such a handle; the count written. Fewer than given (a drive another
    // program filled) is a failure, with the system's last error (ERROR_DISK_FULL for a short one).
    virtual size_t WriteOpen(void* handle, const std::string& bytes, const std::wstring& path);
    // The longest path, in characters, that the operations take. The programs have no long-path
    // manifest: MAX_PATH less its terminator. A folder's path must leave 12 of them for a name.
    virtual size_t PathLimit() { return 259; }
    // Whether the system refuses this account to write the folder (IsFolderWriteDenied).
    virtual bool WriteDenied(const std::wstring& folder) { return IsFolderWriteDenied(folder); }
    // The entries of a folder; false when it cannot be listed or its listing ended early.
    virtual bool List(const std::wstring& folder, std::vector<FolderEntry>& entries) {
        return ListFolderEntries(folder, entries);
    }
    // Waits before a refused rename is tried again.
    virtual void Pause(unsigned milliseconds);
};

// Whether a rename failed with this error because something holds the file or a file in the folder
// open for the moment (an antivirus scanning a fresh file, an indexer): worth another try.
bool IsPassingRefusal(unsigned long error);

// files.Move, tried again over about a second and a half while the rename is refused for sharing
// or access. On failure the system's last error is the last try's.
bool MoveRetrying(InstallFiles& files, const std::wstring& from, const std::wstring& to);

std::shared_ptr<InstallFiles> RealInstallFiles();

}  // namespace GAMELAUNCHER
