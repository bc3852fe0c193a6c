/*
 * Runs the loader; an exception that escapes it ends with kExitNormal.
 */
#include <windows.h>

#include "loader_main.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    try {
        return RunLoader(instance);
    } catch (...) {
        return kExitNormal;
    }
}
