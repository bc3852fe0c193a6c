#pragma once
// Links to folders on a test's scratch tree. Windows makes a junction; Wine makes no reparse
// points of its own but shows the host's symbolic link to a folder as one (a folder with
// FILE_ATTRIBUTE_REPARSE_POINT), so under Wine the link is the host's, made through \\?\unix.
#include <string>
#include <vector>

namespace qvtest {

// A directory junction at link pointing to the folder target (Windows); false where the file
// system cannot make one (Wine answers ERROR_NOT_SUPPORTED).
bool MakeJunction(const std::wstring& link, const std::wstring& target);
// The host's path of a path under Wine; empty elsewhere.
std::wstring HostPath(const std::wstring& path);
// Starts a host program (/bin/<tool>) with the options and the host paths given; Wine hands back no
// handle of a host process, so the caller waits for what the program does.
bool StartOnHost(const std::wstring& tool, const std::wstring& options, const std::vector<std::wstring>& paths);
// The host's symbolic link at link to the folder target, once Wine shows it as a reparse point
// (waits up to 10 s).
bool MakeHostLink(const std::wstring& link, const std::wstring& target);

// A new empty folder on another file system than the scratch tree's, for a link that leads to
// another volume: under Wine one in the host's shared memory (\\?\unix\dev\shm\...). Removed with
// everything in it at the end. Path() ends in a backslash; it is empty where no such folder can be
// made.
class OtherVolumeFolder {
public:
    OtherVolumeFolder();
    ~OtherVolumeFolder();
    OtherVolumeFolder(const OtherVolumeFolder&) = delete;
    OtherVolumeFolder& operator=(const OtherVolumeFolder&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// A link to a folder made for one test: a junction, else the host's link; removed again at the
// end (Wine removes no link to a folder that holds files, so the host removes its own).
class FolderLink {
public:
    FolderLink(const std::wstring& link, const std::wstring& target);
    ~FolderLink();
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;
    bool Made() const { return m_made; }
    bool OnHost() const { return m_onHost; }

private:
    std::wstring m_link;
    bool m_made = false;
    bool m_onHost = false;
};

}  // namespace qvtest
