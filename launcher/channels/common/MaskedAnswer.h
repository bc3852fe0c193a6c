#pragma once
// Answers and messages of partners and services for the log: the members that carry a player's
// secrets (tokens, tickets, the partner's login data) replaced by "***(N)", so the line still
// shows what arrived, its shape and its codes.
#include <string>
#include <vector>

namespace GAMELAUNCHER {

// A JSON text as it arrived with the value of every member of those names (at any depth, whatever
// its type) replaced by the string "***(N)": N the length of a string's text, or of the value's
// text as it arrived for any other value. A text that is no JSON, or that holds a comment, is masked
// whole. One pass over the
// text with no recursion: a value of any size or depth is safe to mask.
std::string MaskJsonMembers(const std::string& body, const std::vector<std::string>& names);

}  // namespace GAMELAUNCHER
