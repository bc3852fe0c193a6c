#pragma once
// ver.ini's "ver_code": the installed version number that the version request sends as
// interior_version. Only a whole number is one: "1.0.4" read as its leading digits asked for
// version 1, and the service's full package for version 1 emptied the game folder.
#include <cstdint>
#include <string>

enum class VerCodeReading {
    Number,          // digits only (blanks around them allowed), at most 2147483647
    Empty,           // no value: the install has no version yet (0)
    NotAWholeNumber  // anything else: a sign, a point, a blank between digits, too large
};

// value is set for Number (the number) and Empty (0), untouched otherwise.
VerCodeReading ReadVerCode(const std::string& text, int32_t& value);

// Whether a version text names this version number, compared as numbers: "0104" is 104, which
// compared as text made every start reinstall the full package. A text that is no whole number
// (empty among them) names none.
bool NamesVerCode(const std::string& text, int32_t number);
