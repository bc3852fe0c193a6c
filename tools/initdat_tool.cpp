// Writes an init.dat from a JSON file (or the reverse), under the build's data key.
//   initdat_tool encode <in.json> <out.dat>
//   initdat_tool decode <in.dat> <out.json>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: initdat_tool encode|decode <input> <output>\n");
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
