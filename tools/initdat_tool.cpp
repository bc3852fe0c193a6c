// Writes an init.dat from a JSON file (or the reverse), under the build's data key, and checks a
// game's ver.ini.
//   initdat_tool encode <in.json> <out.dat>
//   initdat_tool decode <in.dat> <out.json>
//   initdat_tool verini <ver.ini>      what the version request will send, or why it sends nothing
// It refuses what the launcher would not read (encode) or cannot be deciphered whole under this
// build's key (decode), with the cause, and writes nothing then: exit 1. Usage mistakes exit 2.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChannelParams.h"
#include "InitDataCipher.h"
#include "InitDataReader.h"
#include "foundation/url_transport.h"
#include "ver_code.h"

namespace {

int Refuse(const char* file, const std::string& cause) {
    std::fprintf(stderr, "initdat_tool: %s: %s; nothing written.\n", file, cause.c_str());
    return 1;
}

// The launcher's own checks on the JSON; an empty text when it would read it.
std::string WhyNotRead(const std::string& json) {
    if (json.size() > initdata::kMaxJsonBytes)
        return "the JSON has " + std::to_string(json.size()) + " bytes, over the 4,080 that fit in the 4,096 bytes the "
               "launcher reads";
    Json::Value root;
    std::string reason;
    const initdata::Fault fault = initdata::ParseObject(json, root, &reason);
    if (fault != initdata::Fault::None)
        return std::string("the JSON ") + initdata::FaultText(fault) + (reason.empty() ? "" : " (" + reason + ")");
    // A key the launcher reads holding a number, a list ... counts as absent there: "op_id": 3833
    // ends every start.
    GAMELAUNCHER::ChannelParams probe;
    std::vector<GAMELAUNCHER::InitDataTypeError> typeErrors;
    GAMELAUNCHER::ApplyInitDataObject(root, probe, nullptr, &typeErrors);
    std::string why;
    for (const GAMELAUNCHER::InitDataTypeError& e : typeErrors)
        why += (why.empty() ? "" : "; ") + std::string("key \"") + e.key + "\" is " + e.type +
               ", not a text (write \"" + e.key + "\": \"...\")";
    return why;
}

// Addresses over plain HTTP off this machine: written all the same (a publisher's own test service
// may speak it), said as the build's configure says it of the build settings.
void WarnOfPlainHttp(const char* file, const std::string& json) {
    Json::Value root;
    if (initdata::ParseObject(json, root) != initdata::Fault::None) return;
    for (const std::string& key : root.getMemberNames()) {
        const Json::Value& value = root[key];
        if (key.size() < 4 || key.compare(key.size() - 4, 4, "_url") != 0 || !value.isString()) continue;
        if (!IsPlainHttpOffLoopback(value.asString())) continue;
        std::fprintf(stderr,
                     "initdat_tool: %s: warning: %s = %s is not an https address: what the launcher sends there and "
                     "gets back travels unprotected (docs/publishing.md, \"The update service\"); written all the "
                     "same.\n",
                     file, key.c_str(), value.asString().c_str());
    }
}

// The value of [General] ver_code as the profile functions read it: section and key in any letter
// case, blanks around the value dropped. found is false when the file has no such key.
std::string VerCodeOf(const std::string& ini, bool& found) {
    auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return t;
    };
    auto trim = [](const std::string& t) {
        const size_t b = t.find_first_not_of(" \t\r");
        return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t\r") - b + 1);
    };
    found = false;
    bool inGeneral = false;
    size_t at = 0;
    while (at <= ini.size()) {
        size_t end = ini.find('\n', at);
        if (end == std::string::npos) end = ini.size();
        const std::string line = trim(ini.substr(at, end - at));
        at = end + 1;
        if (!line.empty() && line[0] == '[') {
            inGeneral = lower(trim(line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                                     : line.find(']') - 1))) == "general";
        } else if (inGeneral) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && lower(trim(line.substr(0, eq))) == "ver_code") {
                found = true;
                return trim(line.substr(eq + 1));
            }
        }
    }
    return std::string();
}

int CheckVerIni(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "initdat_tool: cannot read %s\n", file);
        return 1;
    }
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool found = false;
    const std::string text = VerCodeOf(ini, found);
    int32_t number = 0;
    if (ReadVerCode(text, number) == VerCodeReading::NotAWholeNumber) {
        std::fprintf(stderr,
                     "initdat_tool: %s: ver_code \"%s\" is not a whole number: the launcher asks nothing and shows "
                     "\"Check Failure\". Write the installed interior version in digits only, such as ver_code=104.\n",
                     file, text.c_str());
        return 1;
    }
    std::printf("%s: the version request sends interior_version=%d%s\n", file, static_cast<int>(number),
                found && !text.empty() ? "" : " (no ver_code: an install without a version)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "verini") return CheckVerIni(argv[2]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: initdat_tool encode|decode <input> <output>, or initdat_tool verini <ver.ini>\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode != "encode" && mode != "decode") {
        std::fprintf(stderr, "initdat_tool: unknown mode %s\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "initdat_tool: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    if (mode == "encode") {
        const std::string why = WhyNotRead(data);
        if (!why.empty()) return Refuse(argv[2], why);
        WarnOfPlainHttp(argv[2], data);
        out = initdata::Encipher(data);
        // What was written must read back as the launcher reads it.
        Json::Value root;
        if (out.empty() || initdata::ReadObject(out, root) != initdata::Fault::None)
            return Refuse(argv[2], "the enciphered file does not read back");
    } else {
        Json::Value root;
        std::string reason;
        const initdata::Fault fault = initdata::ReadObject(data, root, &reason);
        if (fault != initdata::Fault::None)
            return Refuse(argv[2], std::string("init.dat ") + initdata::FaultText(fault) +
                                       (reason.empty() ? "" : " (" + reason + ")"));
        std::string plain;
        initdata::Decipher(data, plain);
        // The launcher does not look at the padding; a file that decodes must have it whole.
        if (!initdata::HasValidPadding(plain))
            return Refuse(argv[2], std::string("init.dat ") + initdata::FaultText(initdata::Fault::CannotDecipher));
        out = plain.substr(0, plain.size() - static_cast<unsigned char>(plain.back()));
        // The launcher reads such a file, without those keys: said, not refused.
        const std::string why = WhyNotRead(out);
        if (!why.empty()) std::fprintf(stderr, "initdat_tool: %s: warning: %s\n", argv[2], why.c_str());
    }
    std::ofstream o(argv[3], std::ios::binary | std::ios::trunc);
    o.write(out.data(), static_cast<std::streamsize>(out.size()));
    o.close();
    if (!o) {
        std::fprintf(stderr, "initdat_tool: cannot write %s\n", argv[3]);
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
