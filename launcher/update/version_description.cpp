/*
 * Turns the update service's JSON answers into version structures and builds the request URLs that
 * ask for them. ParseVersionAnswer reads a version answer in a fixed order: fields first, then the
 * checks on the version texts, then plain digits and sorting, each step relying on the one before.
 * MD5 checks and package sizes stay outside parsing, because they depend on whether the full
 * package, the increments or both are wanted. ParseGameInfoAnswer reads the simpler full-game
 * answer with a looser number rule. Nothing is kept between calls; the results travel in the
 * caller's info structure.
 */
#include "version_description.h"

#include <json/json.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "foundation/json_parse.h"
#include "foundation/url_for_log.h"
#include "ver_code.h"

namespace GAMELAUNCHER {
namespace {

// The service's integer: a number without fraction or exponent, the JSON library's signed kind.
bool IsPlainInteger(const Json::Value& v) { return v.type() == Json::intValue; }

// Strings of the answer are used up to their first NUL character.
std::string TextOf(const Json::Value& v) { return std::string(v.asString().c_str()); }

// The isObject test lets callers look members up by name: JsonCpp refuses such a lookup on an
// array or a number.
bool ParseObject(const std::string& body, Json::Value& root) {
    // The body counts up to its first NUL byte.
    return ParseJsonValue(std::string(body.c_str()), &root) && root.isObject();
}

// Some answers carry the MD5 with its JSON quotes inside the text: "\"<32 hex>\"".
std::string UnquotedMd5(const std::string& md5) {
    // 34 is the 32 digits plus two quotes. A text of any other length passes through unchanged.
    return (md5.size() == 34 && md5[0] == '"') ? md5.substr(1, 32) : md5;
}

// The C runtime's text-to-int reading: leading digits, 0 for none, clamped to the int range.
int32_t LeadingInt(const std::string& text) {
    // strtoll stops at the limits of its own range, so even a thirty-digit text ends at INT_MAX
    // below. "1.0.4" gives 1 here, where ReadVerCode refuses it.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(v);
}

int64_t SizeOf(const PackageSizeProbe& probe, const std::string& url) {
    // Without a URL or a probe the size is 0, which adds nothing to a total.
    if (url.empty() || !probe) return 0;
    return probe(url);
}

// The whole number a version text stands for; -1 when it is none (only whole numbers reach here
// for the increments, which FindVersionNotANumber checked).
int64_t NumberOf(const std::string& version) {
    int32_t number = 0;
    // -1 cannot clash with a real version, because ReadVerCode refuses a sign.
    return ReadVerCode(version, number) == VerCodeReading::Number ? number : -1;
}

// A whole number in plain digits ("0104" and " 104" are 104): ver.ini records it as ver_code, and
// the next request sends it back as a number.
void KeepInPlainDigits(std::string& version) {
    int32_t number = 0;
    // Other texts stay as they came: an interior version such as "1.0.4" can get this far when no
    // full package is offered.
    if (ReadVerCode(version, number) == VerCodeReading::Number) version = std::to_string(number);
}

}  // namespace

bool IsSafeVersionText(const std::string& text) {
    // "." and ".." are refused by name, because the loop below allows points. With only ASCII
    // letters, digits, point, underscore and hyphen left, no slash, colon or blank gets into a
    // path built from the text.
    if (text.empty() || text.size() > 64 || text == "." || text == "..") return false;
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool VersionTextsAreSafe(const GameVersionInfo& info) {
    // The external and interior versions may be missing from an answer (no "data"); an empty one
    // only shortens the folder name, so only a present text must be clean.
    if (!info.externalVersion.empty() && !IsSafeVersionText(info.externalVersion)) return false;
    if (!info.interiorVersion.empty() && !IsSafeVersionText(info.interiorVersion)) return false;
    // An increment must have a version, unlike the two texts above: an empty one fails
    // IsSafeVersionText.
    for (const PackageEntry& e : info.increments) {
        if (!IsSafeVersionText(e.version)) return false;
    }
    return true;
}

// Reports the first offender, the interior version before the increments. field and value are
// written only when the result is true.
bool FindVersionNotANumber(const GameVersionInfo& info, std::string& field, std::string& value) {
    int32_t number = 0;
    // The run installs a full package only when the answer names one to fetch.
    const bool fullPackage = info.fullPackageOffered && (!info.packageUrl.empty() || !info.subPackages.empty());
    if (fullPackage && ReadVerCode(info.interiorVersion, number) != VerCodeReading::Number) {
        field = "interior_version";
        value = info.interiorVersion;
        return true;
    }
    // Checked whether or not a full package is offered, since sorting and the search for
    // duplicates compare these versions as numbers.
    for (const PackageEntry& e : info.increments) {
        if (ReadVerCode(e.version, number) == VerCodeReading::Number) continue;
        field = "increment_version";
        value = e.version;
        return true;
    }
    return false;
}

// Compares each pair by number, so the list need not be sorted and "0104" counts as a repeat of
// "104".
bool FindIncrementGivenTwice(const GameVersionInfo& info, std::string& version) {
    for (size_t i = 0; i < info.increments.size(); ++i) {
        for (size_t j = i + 1; j < info.increments.size(); ++j) {
            const int64_t number = NumberOf(info.increments[i].version);
            // The test for >= 0 keeps two unreadable versions, both -1, from counting as the same
            // one.
            if (number >= 0 && number == NumberOf(info.increments[j].version)) {
                version = std::to_string(number);
                return true;
            }
        }
    }
    return false;
}

bool IsWellFormedMd5(const std::string& md5) {
    if (md5.size() != 32) return false;
    return std::all_of(md5.begin(), md5.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Looks only at the parts the caller is going to install, so a bad MD5 in an unused part does not
// stop the run. An empty MD5 is malformed too, as its length is not 32.
bool FindMalformedMd5(const GameVersionInfo& info, bool fullPackage, bool increments, std::string& field,
                      std::string& value) {
    // Holds pointers into info, which outlives the list; the name beside each one becomes field.
    std::vector<std::pair<const char*, const std::string*>> md5s;
    // A single archive takes precedence: with a package URL present, the MD5s of the sub-packages
    // are not looked at.
    if (fullPackage && !info.packageUrl.empty()) {
        md5s.emplace_back("md5", &info.packageMd5);
    } else if (fullPackage) {
        for (const PackageEntry& e : info.subPackages) md5s.emplace_back("subpackage_md5", &e.md5);
    }
    if (increments)
        for (const PackageEntry& e : info.increments) md5s.emplace_back("increment_md5", &e.md5);
    for (const auto& m : md5s) {
        if (IsWellFormedMd5(*m.second)) continue;
        field = m.first;
        value = *m.second;
        return true;
    }
    return false;
}

// Calls the probe once for each non-empty URL of the chosen parts. The sizes of a part not chosen
// keep their earlier values.
void AskPackageSizes(GameVersionInfo& info, bool fullPackage, bool increments, const PackageSizeProbe& probe) {
    if (fullPackage) {
        info.packageSize = SizeOf(probe, info.packageUrl);
        // Starting from 0 keeps a second call on the same info from adding the sizes twice.
        info.subPackageTotal = 0;
        for (PackageEntry& e : info.subPackages) {
            e.size = SizeOf(probe, e.url);
            info.subPackageTotal += e.size;
        }
    }
    if (increments)
        for (PackageEntry& e : info.increments) e.size = SizeOf(probe, e.url);
}

// A branch id replaces the game and operator pair. The base URL must have no query of its own,
// since "?" is appended, and the ids go in unescaped. Branch "7", version 104 and time 1700000000
// append "?branch_id=7&interior_version=104&v=1700000000".
std::string BuildVersionRequestUrl(const std::string& updateRequestUrl, const std::string& branchId,
                                   const std::string& gameId, const std::string& opId, int32_t verCode,
                                   uint32_t unixTime) {
    std::string url = updateRequestUrl;
    if (!branchId.empty()) {
        url += "?branch_id=" + branchId;
    } else {
        url += "?game_id=" + gameId + "&op_id=" + opId;
    }
    url += "&interior_version=" + std::to_string(verCode);
    // The longest stamp is "&v=" with ten digits, 13 characters and the NUL, so 32 is enough.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "&v=%u", unixTime);
    url += stamp;
    return url;
}

namespace {

// Fills info as it reads, so after a failure status info may hold part of an answer and must not
// be used as a whole one.
VersionAnswerStatus ReadAnswer(const std::string& body, GameVersionInfo& info, int* answerCode) {
    // -1 stands until an integer code has been read, which tells an unreadable answer from one
    // where the service itself reported an error.
    if (answerCode) *answerCode = -1;
    Json::Value root;
    if (!ParseObject(body, root)) return VersionAnswerStatus::AnswerFailed;
    const Json::Value& code = root["code"];
    if (!IsPlainInteger(code)) return VersionAnswerStatus::AnswerFailed;
    const Json::LargestInt codeValue = code.asLargestInt();
    if (codeValue != 0) {
        if (answerCode) *answerCode = static_cast<int>(codeValue);
        return VersionAnswerStatus::AnswerFailed;
    }
    if (answerCode) *answerCode = 0;

    const Json::Value& data = root["data"];
    // Success without data is a valid answer: info keeps what it held, and a fresh one offers
    // nothing to install.
    if (!data.isObject()) return VersionAnswerStatus::Ok;

    if (data["game_id"].isString()) info.gameId = TextOf(data["game_id"]);
    if (data["op_id"].isString()) info.opId = TextOf(data["op_id"]);
    if (data["external_version"].isString()) info.externalVersion = TextOf(data["external_version"]);
    const Json::Value& interior = data["interior_version"];
    // Text and plain integers both end up as text, so the later checks have one form to deal with.
    // An integer -5 becomes "-5", which ReadVerCode does not accept as a number.
    if (interior.isString()) {
        info.interiorVersion = TextOf(interior);
    } else if (IsPlainInteger(interior)) {
        info.interiorVersion = std::to_string(interior.asLargestInt());
    }
    if (data["url"].isString()) {
        info.packageUrl = TextOf(data["url"]);
        // An empty URL is no offer.
        if (!info.packageUrl.empty()) info.fullPackageOffered = true;
    }
    if (data["md5"].isString()) {
        info.packageMd5 = UnquotedMd5(TextOf(data["md5"]));
    }
    info.subPackageTotal = 0;

    const Json::Value& subs = data["subpackage_files"];
    if (subs.isArray() && subs.size() > 0) {
        std::vector<PackageEntry> list;
        for (Json::ArrayIndex j = 0; j < subs.size(); ++j) {
            const Json::Value& e = subs[j];
            if (!e.isObject()) continue;
            // One sub-package without its URL or MD5 fails the whole answer. The list is local
            // until the loop ends, so none of its entries reach info.
            if (!e["subpackage_url"].isString() || !e["subpackage_md5"].isString())
                return VersionAnswerStatus::SubPackageInvalid;
            PackageEntry entry;
            // The position in the service's array, not in list: if element 0 is skipped as no
            // object, the first entry kept has index 1.
            entry.index = static_cast<int32_t>(j);
            entry.url = TextOf(e["subpackage_url"]);
            entry.md5 = TextOf(e["subpackage_md5"]);
            list.push_back(std::move(entry));
        }
        // Set even when each element was skipped and list is empty, so the flag alone does not
        // prove there is something to fetch. FindVersionNotANumber therefore also looks for a URL
        // or a sub-package.
        info.fullPackageOffered = true;
        info.subPackages = std::move(list);
    }

    const Json::Value& incs = data["increment_files"];
    if (!incs.isArray() || incs.size() == 0) return VersionAnswerStatus::Ok;
    std::vector<PackageEntry> list;
    for (Json::ArrayIndex i = 0; i < incs.size(); ++i) {
        const Json::Value& e = incs[i];
        if (!e.isObject()) continue;
        // The same rule as for sub-packages: a missing URL or MD5 fails the answer rather than
        // leaving a gap in the chain of increments.
        if (!e["increment_url"].isString() || !e["increment_md5"].isString())
            return VersionAnswerStatus::IncrementInvalid;
        const Json::Value& ver = e["increment_version"];
        PackageEntry entry;
        // isInt also takes a floating-point value without fraction within the 32-bit range (7.0).
        if (ver.isInt()) {
            entry.version = std::to_string(ver.asInt());
        } else if (ver.isString()) {
            entry.version = TextOf(ver);
        } else {
            return VersionAnswerStatus::IncrementNoVersion;
        }
        entry.index = static_cast<int32_t>(i);
        entry.url = TextOf(e["increment_url"]);
        entry.md5 = TextOf(e["increment_md5"]);
        list.push_back(std::move(entry));
    }
    if (!list.empty()) info.increments = std::move(list);
    return VersionAnswerStatus::Ok;
}

}  // namespace

// Builds a line such as "version 106 (1.0.6): the full package in 3 sub-packages, then 2 increment
// packages up to version 106". The single archive is named before sub-packages, in the same
// precedence as FindMalformedMd5.
std::string DescribeVersionAnswer(const GameVersionInfo& info) {
    std::string text = "version " + (info.interiorVersion.empty() ? std::string("(none)") : info.interiorVersion);
    if (!info.externalVersion.empty()) text += " (" + info.externalVersion + ")";
    std::string offers;
    if (info.fullPackageOffered && !info.packageUrl.empty()) {
        offers = "the full package " + UrlWithoutQuery(info.packageUrl);
    } else if (info.fullPackageOffered && !info.subPackages.empty()) {
        offers = "the full package in " + std::to_string(info.subPackages.size()) + " sub-packages";
    }
    if (!info.increments.empty()) {
        if (!offers.empty()) offers += ", then ";
        // back() is the highest version only once ParseVersionAnswer has sorted the list.
        offers += std::to_string(info.increments.size()) +
                  (info.increments.size() == 1 ? " increment package" : " increment packages") + " up to version " +
                  info.increments.back().version;
    }
    return text + ": " + (offers.empty() ? std::string("nothing to install") : offers);
}

std::string BuildGameInfoUrl(const std::string& clientInfoUrl, const std::string& gameId, const std::string& opId,
                             int32_t verCode, uint32_t tick) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "&v=%u", tick);
    return clientInfoUrl + "?game_id=" + gameId + "&op_id=" + opId + "&ver=" + std::to_string(verCode) + stamp;
}

// Ok means that the answer could be read, not that it names an archive: fields that are missing or
// of another type leave info as it was, so the URL can still be empty.
VersionAnswerStatus ParseGameInfoAnswer(const std::string& body, FullGameInfo& info) {
    Json::Value root;
    if (!ParseObject(body, root)) return VersionAnswerStatus::AnswerFailed;
    const Json::Value& code = root["code"];
    if (!IsPlainInteger(code) || code.asLargestInt() != 0) return VersionAnswerStatus::AnswerFailed;
    const Json::Value& data = root["data"];
    if (data.isObject()) {
        if (data["external_version"].isString()) info.externalVersion = TextOf(data["external_version"]);
        const Json::Value& interior = data["interior_version"];
        if (interior.isString()) {
            info.interiorVersion = LeadingInt(TextOf(interior));
        } else if (IsPlainInteger(interior)) {
            const Json::LargestInt v = interior.asLargestInt();
            // Clamped like LeadingInt, so 3000000000 becomes 2147483647 whether it came as a
            // number or as text.
            info.interiorVersion = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int32_t>(v);
        }
        if (data["url"].isString()) info.url = TextOf(data["url"]);
        if (data["md5"].isString()) info.md5 = UnquotedMd5(TextOf(data["md5"]));
    }
    // The external version names the run's temporary folder, which is deleted afterwards.
    if (!info.externalVersion.empty() && !IsSafeVersionText(info.externalVersion))
        return VersionAnswerStatus::UnsafeVersion;
    return VersionAnswerStatus::Ok;
}

VersionAnswerStatus ParseVersionAnswer(const std::string& body, GameVersionInfo& info, int* answerCode) {
    const VersionAnswerStatus status = ReadAnswer(body, info, answerCode);
    if (status != VersionAnswerStatus::Ok) return status;
    // Comes before the number check, so " 104" ends here as UnsafeVersion because of its blank,
    // although ReadVerCode would accept it.
    if (!VersionTextsAreSafe(info)) return VersionAnswerStatus::UnsafeVersion;
    std::string field, value;
    // From here on each increment is a whole number, which the sort and the search for duplicates
    // need. field and value are dropped, but info still holds the texts as they came, so a caller
    // can run FindVersionNotANumber again to name the offender.
    if (FindVersionNotANumber(info, field, value)) return VersionAnswerStatus::VersionNotANumber;
    KeepInPlainDigits(info.interiorVersion);
    for (PackageEntry& e : info.increments) KeepInPlainDigits(e.version);
    // By the versions they name, not by where they stand: a service listing the oldest first once
    // had 106 applied, then 105 over it.
    std::stable_sort(info.increments.begin(), info.increments.end(), [](const PackageEntry& a, const PackageEntry& b) {
        return NumberOf(a.version) < NumberOf(b.version);
    });
    std::string twice;
    // Two packages for one version leave no order to apply them in, so the answer is refused
    // instead of picking one.
    if (FindIncrementGivenTwice(info, twice)) return VersionAnswerStatus::IncrementGivenTwice;
    return status;
}

}  // namespace GAMELAUNCHER
