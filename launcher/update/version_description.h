#pragma once
// The update service's version description: the request URL, and the reading of its JSON answer
// into the record that one update run works from (the current version, the full package or its
// sub-packages, and the increment packages).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GAMELAUNCHER {

// One sub-package or increment package of the answer.
struct PackageEntry {
    int32_t index = -1;       // position in the answer's array
    int64_t size = 0;         // size the server announces for the URL; 0 until known
    std::string version;      // increments: "increment_version"; empty for sub-packages
    std::string url;
    std::string md5;          // as the server gives it; compared as text with the local file's MD5
    std::wstring localPath;   // set by the run before it downloads
};

// The version description of one run.
struct GameVersionInfo {
    std::string gameId;
    std::string opId;
    std::string externalVersion;
    std::string interiorVersion;
    std::string packageUrl;
    std::string packageMd5;
    std::wstring packagePath;
    int64_t packageSize = 0;
    int64_t subPackageTotal = 0;
    bool fullPackageOffered = false;
    std::vector<PackageEntry> subPackages;
    // Ascending by increment_version, whatever the answer's order: applied in this order.
    std::vector<PackageEntry> increments;
};

// Outcome of reading an answer.
enum class VersionAnswerStatus {
    Ok,
    AnswerFailed,       // not a JSON object, or "code" missing, not an integer or not 0
    SubPackageInvalid,  // a "subpackage_files" element lacks its URL or MD5 string
    IncrementInvalid,   // an "increment_files" element lacks its URL or MD5 string
    IncrementNoVersion, // an "increment_version" that is neither an integer nor a string
    UnsafeVersion,      // a version text that cannot be used as part of a file or folder name
    VersionNotANumber,  // a version that ver.ini would record as ver_code is not a whole number
    IncrementGivenTwice,  // two increments of one version
};

// Asks the server for the size of a package URL (a HEAD request); 0 or -1 when it gives none.
using PackageSizeProbe = std::function<int64_t(const std::string& url)>;

// The versions of the answer become folder and file names of the update (and the update folder is
// later deleted recursively), so a text such as "..\\..\\x" would reach outside it. Only
// [0-9A-Za-z._-], 1 to 64 characters, and not "." or "..".
bool IsSafeVersionText(const std::string& text);

// updateRequestUrl + ("?branch_id=B" | "?game_id=G&op_id=O") + "&interior_version=N" + "&v=T".
std::string BuildVersionRequestUrl(const std::string& updateRequestUrl, const std::string& branchId,
                                   const std::string& gameId, const std::string& opId, int32_t verCode,
                                   uint32_t unixTime);

// Reads the answer body into info, member by member (what the answer lacks is kept), and checks it:
// nothing is asked of the package servers here (AskPackageSizes, once the run knows what it
// fetches). Versions that are whole numbers are kept in plain digits ("0104" is 104, which ver.ini
// then records), and the increments run in ascending order of their versions. answerCode receives
// the failing "code" for AnswerFailed (-1 when there is no integer code).
VersionAnswerStatus ParseVersionAnswer(const std::string& body, GameVersionInfo& info, int* answerCode = nullptr);

// Asks probe for the size of each package the run fetches: the full package (its URL, or each
// sub-package with their total) and each increment. A package whose size is not asked keeps 0.
void AskPackageSizes(GameVersionInfo& info, bool fullPackage, bool increments, const PackageSizeProbe& probe);

// An MD5 as the answer must give it: 32 hexadecimal digits, in either letter case.
bool IsWellFormedMd5(const std::string& md5);

// The first package the run would fetch (the full package or its sub-packages, the increments)
// whose MD5 is not well formed, by its field ("md5", "subpackage_md5", "increment_md5") and value:
// only its MD5 vouches for a package, and one without is never installed. False when all are.
bool FindMalformedMd5(const GameVersionInfo& info, bool fullPackage, bool increments, std::string& field,
                      std::string& value);

// What an answer offers, for the log of a run: "version 104 (1.0.4): the full package <address>",
// "... in 3 sub-packages", "... 2 increment packages up to version 106", "... nothing to install".
// Addresses without their query.
std::string DescribeVersionAnswer(const GameVersionInfo& info);

// The version description of a full-game run: one game archive and the version it brings.
struct FullGameInfo {
    std::string externalVersion;
    std::string url;
    std::string md5;
    int32_t interiorVersion = 0;
};

// clientInfoUrl + "?game_id=G&op_id=O&ver=N&v=T" (T: the system tick count).
std::string BuildGameInfoUrl(const std::string& clientInfoUrl, const std::string& gameId, const std::string& opId,
                             int32_t verCode, uint32_t tick);

// Reads a full-game answer into info: Ok when it is a JSON object whose "code" is the integer 0
// and its external version may become part of a folder name (empty or a safe version text);
// AnswerFailed or UnsafeVersion otherwise. What "data" lacks is kept.
VersionAnswerStatus ParseGameInfoAnswer(const std::string& body, FullGameInfo& info);

// Whether the version texts that will become names are usable: the external and interior version
// whenever a folder is made of them, each increment's version.
bool VersionTextsAreSafe(const GameVersionInfo& info);

// The versions an install makes ver.ini record as ver_code, which the next request sends as its
// interior_version: the interior version of an answer that offers a full package, and each
// increment's version. Each must be a whole number (ReadVerCode): a dotted "1.0.5" reached ver.ini
// once, and every later start refused it. The first that is not one, by its field ("interior_version"
// or "increment_version") and value; false when all are whole numbers.
bool FindVersionNotANumber(const GameVersionInfo& info, std::string& field, std::string& value);

// The version of which the answer lists two increments (the order of the two is not knowable), in
// plain digits; false when each version is listed once.
bool FindIncrementGivenTwice(const GameVersionInfo& info, std::string& version);

}  // namespace GAMELAUNCHER
