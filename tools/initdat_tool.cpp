// Writes an init.dat from a JSON file (or the reverse), under the build's data key.
//   initdat_tool encode <in.json> <out.dat>
//   initdat_tool decode <in.dat> <out.json>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "InitDataCipher.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: initdat_tool encode|decode <input> <output>\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "initdat_tool: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string mode = argv[1];
    std::string out;
    if (mode == "encode") {
        out = initdata::Encipher(data);
    } else if (mode == "decode") {
        initdata::Decipher(data, out);
        // Drop the padding for a readable result.
        if (!out.empty() && static_cast<unsigned char>(out.back()) <= 16) {
            size_t pad = static_cast<unsigned char>(out.back());
            if (pad > 0 && pad <= out.size()) out.resize(out.size() - pad);
        }
    } else {
        std::fprintf(stderr, "initdat_tool: unknown mode %s\n", argv[1]);
        return 2;
    }
    std::ofstream o(argv[3], std::ios::binary | std::ios::trunc);
    o.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!o) {
        std::fprintf(stderr, "initdat_tool: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
