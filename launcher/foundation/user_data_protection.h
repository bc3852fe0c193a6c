#pragma once
// Data wrapped with the system's data protection for the current Windows user (DPAPI, user
// scope): only a program that runs as this user on this machine unwraps it. For secrets kept on
// disk that no other program has to read.
#include <string>

// False (blob untouched) when the system refuses.
bool ProtectForCurrentUser(const std::string& data, std::string* blob);
// False when the blob is damaged, or was protected for another user, machine or purpose.
bool UnprotectForCurrentUser(const std::string& blob, std::string* data);
