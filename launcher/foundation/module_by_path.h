#pragma once
// Loading a library by its full path only: one that ships beside the launcher, or one of the system.
#include <windows.h>

#include <string>

// Loads the library at path, and its own dependencies from its folder and the system's, never
// from the current folder or the PATH. A path that is not a full one (a bare name, a relative
// path, an empty folder in front of the name: the launcher's folder could not be found) loads
// nothing: null, with the last error ERROR_PATH_NOT_FOUND, rather than a search by name.
HMODULE LoadModuleByFullPath(const std::wstring& path);
// Loads a library of the system (a bare file name such as "dxgi.dll") from the system folder only.
// Loaded by name, it would be searched first in the process's DLL folder, which the browser library
// sets to a folder of the install.
HMODULE LoadSystemLibrary(const std::wstring& name);
