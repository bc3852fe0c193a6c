#pragma once
// Registering a URL protocol so that the shell starts our executable with the URL.
#include <string>

// Registers scheme under HKEY_CLASSES_ROOT: its friendly name ("web protocol" when empty), the
// "URL Protocol" marker, an icon and the open command "\"exe\"  \"%1\"". An icon already present
// and a command that already names the executable stay. An empty scheme does nothing.
void RegisterUrlProtocol(std::wstring scheme, std::wstring friendlyName, std::wstring exePath);
