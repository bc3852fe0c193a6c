#pragma once
// What the launcher uses of the Nimbo platform's game engine, NimboGameEngine.dll: three exports
// (undecorated, __cdecl) and an interface object whose table of operations the engine fixes. Only
// the third and the fifth operation are called; the others keep their places.
#include <windows.h>

namespace GAMELAUNCHER {

class INimboGameEngine {
  public:
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    // The engine's payment window for one purchase: user id, channel key, amount, role id, product
    // id, extra text, app key (UTF-8).
    virtual bool ShowMiniPaySalesWnd(const char* userId, const char* channelKey, const char* amount,
                                     const char* roleId, const char* productId, const char* extra,
                                     const char* appKey) = 0;
    virtual void Reserved4() = 0;
    // With (null, 0): the bytes the game param needs, 0 when there is none. With a buffer: writes
    // the param, NUL-terminated, into at most size bytes; positive on success.
    virtual int GetGameParam(char* buffer, int size) = 0;

  protected:
    ~INimboGameEngine() = default;  // the engine owns the object
};

using NimboEngineInitFn = bool(__cdecl*)(const char* name, int mode, HWND gameWindow);
using NimboEngineGetInterfaceFn = unsigned char(__cdecl*)(void** engineInterface);
using NimboEngineReleaseFn = void(__cdecl*)();

}  // namespace GAMELAUNCHER
