#pragma once
// Reading the collection service's answer. Only its integer "code" matters; everything else in the
// answer is the service's own business.
#include <string>

// True when body is a JSON object whose member "code" is a whole number that fits a signed 32-bit
// integer; the number goes to code. A string "0", a boolean or a fraction is no code.
bool ReadAnswerCode(const std::string& body, int& code);

// True when body is a JSON object that has no member "code" at all.
bool IsObjectWithoutCode(const std::string& body);
