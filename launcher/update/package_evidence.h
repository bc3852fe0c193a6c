#pragma once
// Whether a downloaded package's bytes on the disk are still those the version answer vouches for.
// A verdict that later starts keep (a package damaged as published is not fetched again) rests on
// this: an antivirus that quarantines a fresh package, or a clean-up tool that removes or changes
// it, leaves bytes that no longer pass, and the package is then fetched again instead.
#include <cstdint>
#include <string>
#include <vector>

namespace GAMELAUNCHER {

// The file can be read whole and its MD5 equals md5 (either letter case).
bool FileHasMd5(const std::wstring& path, const std::string& md5);

// The file is the stretches of sizes one after the other, and each stretch's MD5 equals its md5
// (sub-packages joined into one archive): false for another size, a stretch that differs, or a
// file that cannot be read.
bool FileStretchesHaveMd5s(const std::wstring& path, const std::vector<uint64_t>& sizes,
                           const std::vector<std::string>& md5s);

}  // namespace GAMELAUNCHER
