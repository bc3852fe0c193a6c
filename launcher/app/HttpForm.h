#pragma once
// The two HTTP requests of the game-log upload, over libcurl with a time limit.
#include <map>
#include <string>

namespace httpform {

// GET; true when the transfer succeeded (any status), body receives the answer.
bool Get(const std::string& url, std::string& body, long timeoutSeconds);
// Multipart form: text parts first, then file parts; true when the transfer succeeded.
bool PostForm(const std::string& url, const std::map<std::string, std::string>& textFields,
              const std::map<std::string, std::wstring>& fileFields, std::string& body, long timeoutSeconds);

}  // namespace httpform
