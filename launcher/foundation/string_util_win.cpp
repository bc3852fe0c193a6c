// The Windows side of the text helpers: code-page conversions and wide formatting through the
// system's converters and msvcrt.
#include "foundation/string_util.h"

#include <windows.h>
#include <objbase.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <memory>

namespace {

std::wstring MultiByteToWideText(UINT codePage, const std::string& text) {
    if (text.empty()) return std::wstring();
    // With a length of -1 the converter reads up to the terminator and counts it too, so "abc"
    // gives 4 and the array below has room for exactly that.
    const int size = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]());
    if (MultiByteToWideChar(codePage, 0, text.c_str(), -1, buffer.get(), size) <= 0) return std::wstring();
    // Built from the pointer, the string ends at the terminator; building it from size would leave
    // a NUL inside the text.
    return std::wstring(buffer.get());
}

std::string WideToMultiByteText(UINT codePage, const std::wstring& text) {
    if (text.empty()) return std::string();
    // The last two arguments, default character and its flag, have to stay null: for CP_UTF8 the
    // system rejects the call otherwise.
    const int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::unique_ptr<char[]> buffer(new char[size]());
    if (WideCharToMultiByte(codePage, 0, text.c_str(), -1, buffer.get(), size, nullptr, nullptr) <= 0) {
        return std::string();
    }
    return std::string(buffer.get());
}

// Asked anew on each conversion, because SetFileApisToOEM can switch the setting for the whole
// process at run time.
UINT FileSystemCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

// The caller owns the returned array and releases it with delete[]. Null input and a failed
// conversion both give null, while an empty text gives an array holding just the terminator.
wchar_t* ToWideBuffer(UINT codePage, const char* text) {
    if (!text) return nullptr;
    const int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    const int capacity = 2 * n + 1;
    wchar_t* out = new wchar_t[capacity]();
    const int written = MultiByteToWideChar(codePage, 0, text, -1, out, capacity);
    if (written <= 0) {
        delete[] out;
        return nullptr;
    }
    // written already includes the terminator, so this index lies one past it: for "abc" n is 4,
    // capacity 9, and the zero goes to out[4]. The bound keeps the write inside the array.
    out[written < capacity ? written : capacity - 1] = L'\0';
    return out;
}

// The narrow counterpart of ToWideBuffer, with the same ownership and null rules. The array has
// one spare byte beyond n, so that out[n] below is still a valid slot.
char* ToNarrowBuffer(UINT codePage, const wchar_t* text) {
    if (!text) return nullptr;
    const int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return nullptr;
    char* out = new char[n + 1]();
    const int written = WideCharToMultiByte(codePage, 0, text, -1, out, n + 1, nullptr, nullptr);
    if (written <= 0) {
        delete[] out;
        return nullptr;
    }
    out[written <= n ? written : n] = '\0';
    return out;
}

// Windows converts only between a code page and UTF-16, so going from one code page to another
// takes two steps. The wide array belongs to this function and is released whether or not the
// second step succeeds; a null text comes back as null from the first.
char* ThroughWide(UINT from, UINT to, const char* text) {
    wchar_t* wide = ToWideBuffer(from, text);
    if (!wide) return nullptr;
    char* out = ToNarrowBuffer(to, wide);
    delete[] wide;
    return out;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) { return MultiByteToWideText(CP_UTF8, text); }
std::string WideToUtf8(const std::wstring& text) { return WideToMultiByteText(CP_UTF8, text); }
std::wstring AnsiToWide(const std::string& text) { return MultiByteToWideText(CP_ACP, text); }
std::string WideToAnsi(const std::wstring& text) { return WideToMultiByteText(CP_ACP, text); }

std::wstring FileNameCaseFold(const std::wstring& text) {
    if (text.empty()) return text;
    std::wstring folded(text.size(), L'\0');
    // Without LCMAP_LINGUISTIC_CASING the mapping is the file system's.
    const int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), &folded[0],
                               static_cast<int>(folded.size()));
    // Upper-casing maps one unit to one unit, so a successful call returns the input's length. A
    // failure returns 0 and the text comes back unfolded, which leaves names differing in case
    // unequal.
    return n == static_cast<int>(text.size()) ? folded : text;
}

std::string AnsiToUtf8(const std::string& text) {
    const std::wstring wide = AnsiToWide(text);
    return wide.empty() ? std::string() : WideToUtf8(wide);
}

// Not reversible in general: characters that the ANSI code page lacks are replaced by a similar or
// default one, without an error.
std::string Utf8ToAnsi(const std::string& text) {
    const std::wstring wide = Utf8ToWide(text);
    return wide.empty() ? std::string() : WideToAnsi(wide);
}

wchar_t* MbcsToWideBuffer(const char* text) { return ToWideBuffer(FileSystemCodePage(), text); }
char* MbcsToUtf8Buffer(const char* text) { return ThroughWide(FileSystemCodePage(), CP_UTF8, text); }
char* WideToMbcsBuffer(const wchar_t* text) { return ToNarrowBuffer(FileSystemCodePage(), text); }
char* WideToUtf8Buffer(const wchar_t* text) { return ToNarrowBuffer(CP_UTF8, text); }
char* Utf8ToMbcsBuffer(const char* text) { return ThroughWide(CP_UTF8, FileSystemCodePage(), text); }
wchar_t* Utf8ToWideBuffer(const char* text) { return ToWideBuffer(CP_UTF8, text); }

std::wstring WStringFormat(const wchar_t* format, ...) {
    if (!format) return std::wstring();
    wchar_t buffer[4096] = {0};
    va_list args;
    va_start(args, format);
    // msvcrt's formatter: %s takes a wide argument in a wide format, as every caller expects. On a
    // result that does not fit it fills the 4,095 characters and reports -1; the last slot stays 0.
    _vsnwprintf(buffer, 4095, format, args);
    va_end(args);
    return std::wstring(buffer);
}

std::string CreateGuidText() {
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) {
        std::fputs("create guid error\n", stderr);
        return std::string();
    }
    char buffer[64] = {0};
    // The third group is printed in lower case, unlike the others: a Data3 of 0xABCD appears as
    // "abcd". Code that compares these texts must ignore case or keep to this form.
    std::snprintf(buffer, sizeof(buffer), "%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    std::printf("guid: %s\n", buffer);
    return buffer;
}

std::wstring PointerText(uintptr_t value) {
    // The width follows the build: 0x1A2B gives "00001A2B" in a 32-bit process and sixteen digits
    // in a 64-bit one.
    return WStringFormat(L"%p", reinterpret_cast<void*>(value));
}

std::wstring HexDumpW(const unsigned char* bytes, const int* count) { return AnsiToWide(HexDump(bytes, count)); }

std::wstring HexDumpRecordW(const HexDumpRecordData* record) { return AnsiToWide(HexDumpRecord(record)); }

// The rectangle is overwritten even when the text is only partly readable: "(1,2" gives left 1,
// top 2, zeros for the rest and a result of 2. Callers that need a full rectangle check for 4. A
// null rect still yields the count.
int ParseRectText(const std::string& text, RECT* rect) {
    int v[4] = {0, 0, 0, 0};
    const int read = ParseRectText(text, &v[0], &v[1], &v[2], &v[3]);
    if (rect) {
        rect->left = v[0];
        rect->top = v[1];
        rect->right = v[2];
        rect->bottom = v[3];
    }
    return read;
}
