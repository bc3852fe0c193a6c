#pragma once
// Text helpers that every part of the launcher uses: code-page conversions, printf-style formatting
// into fixed-size results, size/speed/time texts, cutting, splitting, trimming and replacing, URL and
// HTML escaping, and small parsers. None of them keeps state; failures give an empty text (or null,
// false, 0) rather than an exception.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct tagRECT;  // Windows' RECT, so that callers can fill one without this header pulling in windows.h

// ---------------------------------------------------------------------------------------------------
// Code pages (Windows only). The input is read up to its first NUL; a failed conversion gives an
// empty result. Invalid input is converted the way the platform converter does by default.
#ifdef _WIN32
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
// The text in the letter case that Windows ignores in file names (the system's upper-case table,
// alike for every language): two names in one folder are one file when theirs agree.
std::wstring FileNameCaseFold(const std::wstring& text);

// Buffer conversions: a new NUL-terminated array (release with delete[]), or null. "Mbcs" is the
// file-system code page (ANSI, or OEM when the file APIs are switched to OEM).
wchar_t* MbcsToWideBuffer(const char* text);
char* MbcsToUtf8Buffer(const char* text);
char* WideToMbcsBuffer(const wchar_t* text);
char* WideToUtf8Buffer(const wchar_t* text);
char* Utf8ToMbcsBuffer(const char* text);
wchar_t* Utf8ToWideBuffer(const char* text);

// printf-style wide formatting with the Microsoft meaning of %s (a wide argument); the result is cut
// to 4,095 characters.
std::wstring WStringFormat(const wchar_t* format, ...);

// A new GUID as "XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX"; empty when none can be made.
std::string CreateGuidText();
// A pointer-sized value as "%p" prints it (upper-case hexadecimal, zero-filled).
std::wstring PointerText(uintptr_t value);
#endif

// ---------------------------------------------------------------------------------------------------
// Formatting (portable).

// printf-style narrow formatting; the result is cut to 4,095 bytes.
std::string StringFormat(const char* format, ...);

// Megabytes with two decimals ("12.50MB"), or gigabytes above 1024 MB ("1.50GB").
std::wstring FormatSizeText(int64_t bytes);
// Bytes per second with one decimal and a unit: "1.5KB/S", "3.0M/S", "1.0G/S", "512.0BYTE/S".
// Empty for a null pointer.
std::string FormatSpeedText(const double* bytesPerSecond);

// Local time as year month day hour minute second, two digits each but the year ("20261213191501").
std::wstring GetTimestampText();
// The same followed by three digits of milliseconds.
std::wstring GetTimestampMsText();
// Local time as "2026-12-13 19:15:01".
std::string GetDateTimeText();
// Seconds since 1970, rounded down to the start of the current local minute.
int64_t GetMinuteTime();
// low + rand() % (high - low + 1); low when the range is empty.
int RandomInRange(int low, int high);

// Two upper-case hexadecimal digits per byte; empty for null or a count of 0.
std::string BytesToHex(const unsigned char* bytes, size_t count);
// A classic hex dump: offset, 16 bytes per row (a "-" after the eighth), then the printable bytes.
std::string HexDump(const unsigned char* bytes, const int* count);
struct HexDumpRecordData {
    int count;
    const unsigned char* bytes;
};
std::string HexDumpRecord(const HexDumpRecordData* record);
#ifdef _WIN32
std::wstring HexDumpW(const unsigned char* bytes, const int* count);
std::wstring HexDumpRecordW(const HexDumpRecordData* record);
#endif
// '0'-'9', 'A'-'F' for 0 to 15; '?' otherwise.
char HexDigitChar(int value);
// 0-9 for digits, 10-35 for the letters A-Z and a-z; -1 for any other character.
int HexDigitValue(wchar_t c);

// ---------------------------------------------------------------------------------------------------
// Searching, cutting and comparing.

// The text after the first separator (empty when it does not occur). With unquote, a result wrapped
// in double quotes loses them.
std::wstring SubstringAfter(const std::wstring& text, const std::wstring& separator, bool unquote = false);
std::wstring SubstringAfter(const std::wstring& text, wchar_t separator, bool unquote = false);
// The text before the first separator (the whole text when it does not occur).
std::wstring SubstringBefore(const std::wstring& text, const std::wstring& separator);
std::wstring SubstringBefore(const std::wstring& text, wchar_t separator);
// As SubstringBefore, but empty when the separator does not occur.
std::string SubstringBeforeA(const std::string& text, const std::string& separator);
// True when the text ends with the suffix.
bool EndsWithW(const std::wstring& text, const std::wstring& suffix);

// Splitting keeps empty pieces ("a,,b" gives three pieces; "" gives one empty piece).
std::vector<std::wstring> SplitWString(const std::wstring& text, wchar_t delimiter);  // pieces trimmed
std::vector<std::string> SplitString(const std::string& text, char delimiter);        // pieces trimmed
void SplitWStringEx(const std::wstring& text, wchar_t delimiter, bool trim, std::vector<std::wstring>& out);
void SplitStringEx(const std::string& text, char delimiter, bool trim, std::vector<std::string>& out);

// Replace every occurrence in place; a replacement is never searched again. An empty search text
// changes nothing.
void WStringReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement);
void StringReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// White space is the C locale's: blank, tab, LF, VT, FF, CR.
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
void TrimLeftW(std::wstring& text);
void TrimRightW(std::wstring& text);
void TrimW(std::wstring& text);
std::string TrimCopy(const std::string& text);
std::wstring TrimCopyW(const std::wstring& text);
void TrimRightCharW(std::wstring& text, wchar_t c);
// A-Z become a-z; every other character stays.
void ToLowerW(std::wstring& text);

// Case-insensitive comparison (ASCII letters folded): negative, 0 or positive.
int CompareNoCase(const std::string& a, const std::string& b);
int CompareNoCaseW(const std::wstring& a, const std::wstring& b);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool EqualsNoCaseW(const std::wstring& a, const std::wstring& b);

// A non-empty text of decimal digits and dots only.
bool IsDigitsAndDots(const std::wstring& text);
// Begins with http:// or https://, or holds a dot anywhere.
bool LooksLikeUrl(const std::string& text);
// Copies min(length, capacity) bytes (no terminator) and stores the count; true when all was copied.
bool CopyToBuffer(const std::string& text, size_t capacity, char* destination, size_t* copied);
// Copies count bytes behind the destination's terminator; writes no new terminator.
void AppendBytes(char* destination, const char* source, size_t count);

// UTF-8 helpers. Utf8CharLength: 1 for 1-127, otherwise the number of leading one bits of the byte.
int Utf8CharLength(unsigned char byte);
// Skips `first` characters, then copies whole characters while they fit into `byteLimit` bytes; when
// one does not fit, "..." follows what was copied.
std::string SubstrUtf8(const std::string& text, size_t first, size_t byteLimit);
// Appends ASCII runs and whole 2- and 3-byte characters of `text` to `out` while the appended bytes
// stay within *byteLimit; at the first piece that does not fit it appends "..." and stops. Characters
// of four or more bytes are skipped.
void TruncateUtf8(const char* text, const size_t* byteLimit, std::string& out);
// True when the bytes are well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF. NUL bytes are well-formed.
bool IsWellFormedUtf8(const std::string& text);

// A text from outside (a game's message, a partner's) for one log line: every control character
// (U+0000-U+001F, U+007F-U+009F, the line and paragraph separators) written as an escape ("\n",
// "\r", "\t", else "\uXXXX"), so that no line feed in it starts a line of its own.
std::wstring ControlsEscaped(const std::wstring& text);
// At most maxChars UTF-16 units of the text, never half of a surrogate pair, with "\u2026" after
// what was kept when it was cut.
std::wstring CutToChars(const std::wstring& text, size_t maxChars);

// ---------------------------------------------------------------------------------------------------
// URLs and HTML.

// "+" becomes a blank and "%XX" the byte XX; a "%" without two hex digits after it is kept as it is.
std::string UrlDecode(const std::string& text);
// Letters, digits and -_.~ stay; a blank becomes "+"; everything else "%XX".
std::string UrlEncodeForm(const std::string& text);
// Letters, digits and -_.~ stay; everything else (a blank too) "%XX".
std::string UrlEncodeRfc3986(const std::string& text);
// An address for a browser's command line: every blank, quotation mark and control byte "%XX",
// everything else as it is. The shell puts the address into the browser's command line, where a
// quotation mark or a blank would end its argument and begin another.
std::string UrlForCommandLine(const std::string& url);
// The file URL of a local path (UTF-8): "C:\a b\#1.html" gives "file:///C:/a%20b/%231.html", a
// share "\\host\share\x" gives "file://host/share/x". Separators become "/"; every byte but
// letters, digits, -_.~ and ":" is "%XX", so a "#", "%" or "?" of a folder name stays part of the path.
std::string FileUrlFromPath(const std::string& path);
// New arrays (release with delete[]); null for a null text.
char* UrlDecodeToBuffer(const char* text);
char* EscapeAmpersands(const char* text);

std::wstring HtmlEscape(const std::wstring& text);
std::wstring HtmlUnescape(const std::wstring& text);
std::wstring XmlEscape(const std::wstring& text);
std::wstring XmlUnescape(const std::wstring& text);

// ---------------------------------------------------------------------------------------------------
// Parsers.

// Reads "(%d,%d,%d,%d)" into left, top, right, bottom; the values that cannot be read are 0. Returns
// the number of values read.
int ParseRectText(const std::string& text, int* left, int* top, int* right, int* bottom);
#ifdef _WIN32
int ParseRectText(const std::string& text, tagRECT* rect);
#endif
// The integer that "%d" reads at the start of the text; 0 when there is none.
int ParseIntW(const std::wstring& text);
// Optional blanks and sign, decimal or 0x-hexadecimal digits, optional blanks. False for a null or
// empty text, a stray character or an overflow; the value is then 0 or what was read. A text of
// blanks only gives true and 0.
bool ParseUInt32(const char* text, uint32_t* value);
bool ParseInt32(const char* text, int32_t* value);
bool ParseUInt64(const char* text, uint64_t* value);
bool ParseInt64(const char* text, int64_t* value);
