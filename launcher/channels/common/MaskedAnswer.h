#pragma once
// Answers of login exchanges for the log: the members that carry a player's secrets (tokens, the
// partner's login data) replaced by "***(N)", N the length of their compact JSON text, so the line
// still shows the answer's shape and codes.
#include <string>
#include <vector>

namespace GAMELAUNCHER {

// A JSON body with every member of those names (at any depth) masked, written compact; a body that
// is no JSON is masked whole.
std::string MaskJsonMembers(const std::string& body, const std::vector<std::string>& names);

}  // namespace GAMELAUNCHER
