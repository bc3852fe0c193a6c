#pragma once
// Local work on downloaded packages: joining the byte-split sub-packages into one archive, and
// unpacking an archive with the foundation's zip unpacker and its second unpacker as fallback.
#include <string>
#include <vector>

#include "foundation/zip_unpacker.h"

namespace GAMELAUNCHER {

// Writes the parts one after the other, in order, into target (an old target is deleted first).
// False with a description of the failure ("uzip package of file not exist:" and the path, ...);
// a half-written target is removed. Each part is read whole, so it is limited to a 32-bit size.
bool JoinSubPackages(const std::vector<std::wstring>& parts, const std::wstring& target, std::string& description);

// 0 when the archive was unpacked into folder (by either unpacker), else the first unpacker's code.
// Both unpackers refuse entries whose names would leave the folder.
int UnzipPackageWithFallback(const std::wstring& archive, const std::wstring& folder,
                             UnzipProgressCallback callback, void* context);

}  // namespace GAMELAUNCHER
