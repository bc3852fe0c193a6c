#pragma once
// The exports of the ZT partner's SDK library ZtSDKCSharpDLL.dll as the launcher calls them:
// undecorated names, __cdecl. The library's double (doubles/zt_sdk_double.cpp) is built from the
// same declarations. Every text is a zero-terminated narrow (UTF-8) text.

extern "C" {
// What the library calls back with: its result text (never null, possibly empty). The result
// carries nothing.
typedef int(__cdecl* ZtSdkCallback)(const char* text);

typedef void(__cdecl* ZtRegisterFn)(ZtSdkCallback callback);  // the "...Events" / "...Event" exports
typedef void(__cdecl* ZtTextFn)(const char* text);             // SetupAsync, OpenZtStore, LoadZtExitAdvert
typedef void(__cdecl* ZtActionFn)();                           // OpenZtLogin, IsRatingReview, ...
typedef bool(__cdecl* ZtQueryFn)();                            // IsOpenZtBubble
}
