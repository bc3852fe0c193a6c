#pragma once
// Loading a library that ships beside the launcher, by its full path only.
#include <windows.h>

#include <string>

// Loads the library at path, and its own dependencies from its folder and the system's, never
// from the current folder or the PATH. A path that is not a full one (a bare name, a relative
// path, an empty folder in front of the name: the launcher's folder could not be found) loads
// nothing: null, with the last error ERROR_PATH_NOT_FOUND, rather than a search by name.
HMODULE LoadModuleByFullPath(const std::wstring& path);
