#include "verbose.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

namespace tranche {

void FormatVerbose(const VerboseFunctor& functor, const char* format, ...) {
    if (!format) return;
    std::vector<char> buffer;
    size_t size = 1024;
    for (;;) {
        try {
            buffer.resize(size);
        } catch (const std::bad_alloc&) {
            return;  // no memory for the text: drop it
        }
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n < 0) return;  // a formatting error: growing the buffer would never help
        if (static_cast<size_t>(n) < buffer.size()) {
            if (functor) {
                try {
                    functor(std::string(buffer.data(), static_cast<size_t>(n)));
                } catch (...) {
                    // The caller's logger must not end the download.
                }
            }
            return;
        }
        size += 1024;
    }
}

void VerboseText(const VerboseFunctor& functor, const std::string& text) {
    if (!functor) return;
    try {
        functor(text);
    } catch (...) {
    }
}

}  // namespace tranche
