#pragma once
// Whether a download was asked to stop: its own stop event or the caller's.
#include "tranche/tranche.h"

namespace tranche {

bool StopEventSet(const Options* options);

}  // namespace tranche
