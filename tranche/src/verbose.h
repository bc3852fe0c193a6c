#pragma once
// The engine's text log: every line goes only to the caller's verbose callback.
#include "tranche/tranche.h"

namespace tranche {

#if defined(__GNUC__)
#define TRANCHE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TRANCHE_PRINTF(fmt, args)
#endif

// Formats printf-style and hands the text to the callback; without a callback the text is
// dropped. A formatting error drops the text.
void FormatVerbose(const VerboseFunctor& functor, const char* format, ...) TRANCHE_PRINTF(2, 3);

// A finished text (no values), such as the slice table, passed on as it stands.
void VerboseText(const VerboseFunctor& functor, const std::string& text);

}  // namespace tranche
