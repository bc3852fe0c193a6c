#pragma once
// A network adapter as the adapter list gives it, for the tests of what is built over that list.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/device_identity.h"

inline AdapterRecord Adapter(uint32_t type, std::vector<uint8_t> address) {
    AdapterRecord a;
    a.type = type;
    a.address = std::move(address);
    return a;
}
