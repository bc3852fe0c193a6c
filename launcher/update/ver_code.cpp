/*
 * Reads a version number by hand, digit by digit between trimmed blanks, and builds the numeric
 * comparison on that same reader, so both agree on what counts as a number.
 */
#include "ver_code.h"

VerCodeReading ReadVerCode(const std::string& text, int32_t& value) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    if (begin == end) {
        value = 0;
        return VerCodeReading::Empty;
    }
    int64_t number = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return VerCodeReading::NotAWholeNumber;
        number = number * 10 + (c - '0');
        // Tested after each digit, so the 64-bit number cannot overflow however long the text is;
        // 2147483648 is refused here.
        if (number > INT32_MAX) return VerCodeReading::NotAWholeNumber;
    }
    value = static_cast<int32_t>(number);
    return VerCodeReading::Number;
}

bool NamesVerCode(const std::string& text, int32_t number) {
    int32_t value = 0;
    return ReadVerCode(text, value) == VerCodeReading::Number && value == number;
}
