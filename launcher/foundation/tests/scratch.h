#pragma once
// A scratch folder of the running test as a wide path ending in "\".
#include <string>

#include "test_env.h"

inline std::wstring WideScratchDir() {
    const std::string dir = qvtest::MakeScratchDir();
    return std::wstring(dir.begin(), dir.end());
}
