/*
 * Text helpers for narrow (UTF-8 or ASCII) and wide strings: formatting, splitting, trimming,
 * comparing, UTF-8 cutting, URL and markup escaping, and number parsing. Most narrow and wide
 * pairs are thin wrappers around one template in the unnamed namespace, so a change there reaches
 * both. Case folding and blank tests cover ASCII alone and do not depend on the locale. The
 * functions keep no state of their own between calls; UrlDecodeToBuffer and EscapeAmpersands
 * return new[] memory that the caller must release with delete[].
 */
#include "foundation/string_util.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <limits>
#include <type_traits>

namespace {

// Takes unsigned int so that one test serves both character widths; a negative char turns into a
// huge number and matches nothing.
bool IsCSpace(unsigned int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Char>
Char FoldAscii(Char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Widens byte by byte, which is right for ASCII alone; UTF-8 text would come out as one character
// per byte.
std::wstring WidenAscii(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The milliseconds come from the same clock reading as the seconds, so the two cannot disagree
// across a second boundary.
bool LocalTimeNow(std::tm* out, int* milliseconds) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    if (milliseconds) {
        *milliseconds = static_cast<int>(duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    }
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

// Appends to out without clearing it. N delimiters give N + 1 pieces, empty ones included: "a,,b"
// gives "a", "" and "b", and an empty text gives one empty piece.
template <typename Str>
void SplitImpl(const Str& text, typename Str::value_type delimiter, bool trim, std::vector<Str>& out) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(delimiter, start);
        Str piece = text.substr(start, end == Str::npos ? Str::npos : end - start);
        if (trim) {
            size_t b = 0;
            while (b < piece.size() && IsCSpace(static_cast<unsigned int>(piece[b]))) ++b;
            size_t e = piece.size();
            while (e > b && IsCSpace(static_cast<unsigned int>(piece[e - 1]))) --e;
            piece = piece.substr(b, e - b);
        }
        out.push_back(std::move(piece));
        if (end == Str::npos) break;
        start = end + 1;
    }
}

template <typename Str>
void ReplaceAllImpl(Str& text, const Str& search, const Str& replacement) {
    // An empty search text is found at every position, so the loop would not end in any useful
    // way.
    if (search.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != Str::npos) {
        text.replace(pos, search.size(), replacement);
        // Continues behind the inserted text. Replacing "a" with "aa" would otherwise find its own
        // output again and run forever.
        pos += replacement.size();
    }
}

template <typename Str>
void TrimLeftImpl(Str& text) {
    size_t b = 0;
    while (b < text.size() && IsCSpace(static_cast<unsigned int>(text[b]))) ++b;
    text.erase(0, b);
}

template <typename Str>
void TrimRightImpl(Str& text) {
    size_t e = text.size();
    while (e > 0 && IsCSpace(static_cast<unsigned int>(text[e - 1]))) --e;
    text.erase(e);
}

// Unsigned is the type the folded characters are compared in. With a signed char, bytes from 0x80
// up would sort before ASCII instead of after it.
template <typename Str, typename Unsigned>
int CompareNoCaseImpl(const Str& a, const Str& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const Unsigned ca = static_cast<Unsigned>(FoldAscii(a[i]));
        const Unsigned cb = static_cast<Unsigned>(FoldAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // The common part is equal here, so the shorter text sorts first: "ab" before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Letters, digits and -_.~: what a URL carries as it is anywhere.
bool IsUnreservedUrlByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

void AppendPercentEncoded(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// The text is taken as bytes, so a UTF-8 character of two bytes becomes two %XX groups. blank is
// what a space turns into, the one difference between the two public encoders.
std::string UrlEncodeImpl(const std::string& text, const char* blank) {
    std::string out;
    // Three output bytes per input byte is the worst case.
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (IsUnreservedUrlByte(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += blank;
        } else {
            AppendPercentEncoded(out, c);
        }
    }
    return out;
}

int HexNibble(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::wstring ReplaceTable(std::wstring text, const wchar_t* const (*table)[2], size_t rows) {
    for (size_t i = 0; i < rows; ++i) WStringReplaceAll(text, table[i][0], table[i][1]);
    return text;
}

// Shared by the four integer parsers: optional blanks, sign, 0x prefix, digits, blanks.
template <typename T>
bool ParseInteger(const char* text, T* value) {
    using U = typename std::make_unsigned<T>::type;
    // Cleared before the checks, so a caller that ignores the result finds 0 for an empty or null
    // text.
    if (value) *value = 0;
    if (!text || !*text || !value) return false;
    const char* p = text;
    while (IsCSpace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+') {
        // For an unsigned type a minus sign is not consumed; it then stops the digit loop at once
        // and the parse fails.
        ++p;
    } else if (*p == '-' && std::numeric_limits<T>::is_signed) {
        negative = true;
        ++p;
    }
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // The largest magnitude the sign allows: for a signed type one more on the negative side.
    U limit = static_cast<U>(std::numeric_limits<T>::max());
    // For a 32-bit type the limit goes from 2147483647 to 2147483648, which lets -2147483648
    // through. The arithmetic is unsigned, so this step cannot overflow.
    if (negative) limit = static_cast<U>(limit + 1);
    U magnitude = 0;
    bool overflow = false;
    for (;; ++p) {
        const int digit = HexNibble(static_cast<unsigned char>(*p));
        // HexNibble also knows a to f; the comparison with base ends a decimal number there.
        if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
        if (!overflow) {
            // Tests before multiplying, since the product itself could wrap. With limit 2147483647
            // and 214748364 read so far, a digit 8 gives (2147483647 - 8) / 10 = 214748363, which
            // is smaller, so it overflows; a digit 7 gives 214748364 and fits.
            if (magnitude > (limit - static_cast<U>(digit)) / base) {
                // The remaining digits are still stepped over, but the magnitude keeps the value
                // it had before the overflow and the function returns false.
                overflow = true;
            } else {
                magnitude = static_cast<U>(magnitude * base + static_cast<U>(digit));
            }
        }
    }
    while (IsCSpace(static_cast<unsigned char>(*p))) ++p;
    *value = negative ? static_cast<T>(static_cast<U>(0) - magnitude) : static_cast<T>(magnitude);
    // Anything left behind the trailing blanks is a failure, although value already holds the
    // number before it: "12x" stores 12 and returns false.
    return *p == '\0' && !overflow;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

std::string StringFormat(const char* format, ...) {
    // The result also ends at the first NUL that the formatting writes, because it is built from a
    // C string.
    if (!format) return std::string();
    char buffer[4096] = {0};
    va_list args;
    va_start(args, format);
    // Cut, not fail: a longer result keeps its first 4,095 bytes.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    buffer[sizeof(buffer) - 1] = '\0';
    return std::string(buffer);
}

std::wstring FormatSizeText(int64_t bytes) {
    // Single precision on purpose: the texts shown in the launcher are made this way.
    float size = static_cast<float>(static_cast<double>(bytes));
    const float kPerKilo = 1.0f / 1024.0f;
    size = size * kPerKilo;
    size = size * kPerKilo;
    const char* format = "%0.2fMB";
    // Size is in megabytes here. 1,572,864 bytes give "1.50MB"; exactly 1,073,741,824 give
    // "1024.00MB", since just more than 1024 moves on to gigabytes; 1,610,612,736 give "1.50GB".
    if (static_cast<double>(size) > 1024.000001) {
        size = size * kPerKilo;
        format = "%0.2fGB";
    }
    char buffer[128] = {0};
    std::snprintf(buffer, sizeof(buffer), format, static_cast<double>(size));
    return WidenAscii(buffer);
}

std::string FormatSpeedText(const double* bytesPerSecond) {
    if (!bytesPerSecond) return std::string();
    double v = *bytesPerSecond;
    const char* unit = "BYTE";
    // The comparisons are strict and run from the largest unit down: 1536 gives "1.5KB/S", while
    // exactly 1024 stays "1024.0BYTE/S".
    if (v > 1073741824.0) {
        v /= 1073741824.0;
        unit = "G";
    } else if (v > 1048576.0) {
        v /= 1048576.0;
        unit = "M";
    } else if (v > 1024.0) {
        v /= 1024.0;
        unit = "KB";
    }
    char buffer[128] = {0};
    std::snprintf(buffer, sizeof(buffer), "%.1f%s/S", v, unit);
    return buffer;
}

std::wstring GetTimestampText() {
    std::tm tm{};
    if (!LocalTimeNow(&tm, nullptr)) return std::wstring();
    char buffer[64] = {0};
    // A width of two is a minimum, so the year still prints in full. With a four-digit year the
    // text has 14 digits, and texts sort in the order of their local times.
    std::snprintf(buffer, sizeof(buffer), "%02d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return WidenAscii(buffer);
}

std::wstring GetTimestampMsText() {
    std::tm tm{};
    int ms = 0;
    if (!LocalTimeNow(&tm, &ms)) return std::wstring();
    char buffer[64] = {0};
    // Milliseconds are padded to three digits, which keeps the length constant: 7 ms prints as
    // 007.
    std::snprintf(buffer, sizeof(buffer), "%02d%02d%02d%02d%02d%02d%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return WidenAscii(buffer);
}

std::string GetDateTimeText() {
    std::tm tm{};
    if (!LocalTimeNow(&tm, nullptr)) return std::string();
    char buffer[64] = {0};
    std::snprintf(buffer, sizeof(buffer), "%02d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

int64_t GetMinuteTime() {
    std::tm tm{};
    const std::time_t now = std::time(nullptr);
#ifdef _WIN32
    const bool ok = localtime_s(&tm, &now) == 0;
#else
    const bool ok = localtime_r(&now, &tm) != nullptr;
#endif
    if (!ok) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Drops the seconds of the current minute: at second 125 with tm_sec 5 the result is 120, so
    // calls within one minute agree.
    return static_cast<int64_t>(now) - tm.tm_sec;
}

int RandomInRange(int low, int high) {
    // An empty range would divide by zero below.
    if (high < low) return low;
    // Both ends are included: 3 to 5 gives a span of 3 and the results 3, 4 and 5. The wider type
    // is needed because the span of the full int range does not fit an int.
    const long long span = static_cast<long long>(high) - low + 1;
    return static_cast<int>(low + std::rand() % span);
}

std::string BytesToHex(const unsigned char* bytes, size_t count) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (!bytes || count == 0) return out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// Prints rows of 16 bytes: offset, hex cells with a dash after the eighth, then the printable
// characters.
std::string HexDump(const unsigned char* bytes, const int* count) {
    std::string out;
    if (!bytes || !count || *count <= 0) return out;
    const int n = *count;
    // Rounds up to whole rows: 20 bytes give (20 + 15) / 16 * 16 = 32, so two rows.
    const int rounded = (n + 15) / 16 * 16;
    char cell[16];
    for (int row = 0; row < rounded; row += 16) {
        // The offset shows its low 16 bits and starts again at 0000 after 65,536 bytes.
        std::snprintf(cell, sizeof(cell), "%.4x ", static_cast<unsigned>(row & 0xFFFF));
        out += cell;
        for (int i = 0; i < 16; ++i) {
            const int pos = row + i;
            if (pos < n) {
                std::snprintf(cell, sizeof(cell), "%3.2x", static_cast<unsigned>(bytes[pos]));
                out += cell;
            } else {
                // Three blanks, as wide as the "%3.2x" cell, so the text column of a short last
                // row stays aligned.
                out += "   ";
            }
            if (i == 7) out += " -";
        }
        out += "   ";
        for (int i = 0; i < 16; ++i) {
            const int pos = row + i;
            if (pos >= n) {
                out += ' ';
            } else if (bytes[pos] >= 32 && bytes[pos] <= 126) {
                out += static_cast<char>(bytes[pos]);
            } else {
                out += '.';
            }
        }
        out += '\n';
    }
    return out;
}

std::string HexDumpRecord(const HexDumpRecordData* record) {
    if (!record) return std::string();
    return HexDump(record->bytes, &record->count);
}

char HexDigitChar(int value) {
    static const char kHex[] = "0123456789ABCDEF";
    return (value >= 0 && value < 16) ? kHex[value] : '?';
}

// Letters beyond F have values too, up to 35 for Z, so the result is not limited to 0 to 15 as
// that of HexNibble is.
int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
    if (c >= L'a' && c <= L'z') return c - L'a' + 10;
    return -1;
}

// ---------------------------------------------------------------------------------------------------

std::wstring SubstringAfter(const std::wstring& text, const std::wstring& separator, bool unquote) {
    if (separator.empty()) return std::wstring();
    const size_t pos = text.find(separator);
    if (pos == std::wstring::npos) return std::wstring();
    std::wstring rest = text.substr(pos + separator.size());
    if (unquote && !rest.empty()) {
        // The cut comes before the look at the quotes, so a closing quote beyond 4,095 characters
        // is lost and the opening one stays.
        if (rest.size() > 4095) rest.resize(4095);
        // With separator "=", a="b c" gives b c. The size test keeps a lone quotation mark from
        // counting as both ends.
        if (rest.size() >= 2 && rest.front() == L'"' && rest.back() == L'"') rest = rest.substr(1, rest.size() - 2);
    }
    return rest;
}

std::wstring SubstringAfter(const std::wstring& text, wchar_t separator, bool unquote) {
    return SubstringAfter(text, std::wstring(1, separator), unquote);
}

std::wstring SubstringBefore(const std::wstring& text, const std::wstring& separator) {
    if (separator.empty()) return text;
    const size_t pos = text.find(separator);
    // Without a separator the whole text comes back; SubstringBeforeA returns an empty text in
    // that case.
    return pos == std::wstring::npos ? text : text.substr(0, pos);
}

std::wstring SubstringBefore(const std::wstring& text, wchar_t separator) {
    return SubstringBefore(text, std::wstring(1, separator));
}

std::string SubstringBeforeA(const std::string& text, const std::string& separator) {
    if (separator.empty()) return std::string();
    const size_t pos = text.find(separator);
    return pos == std::string::npos ? std::string() : text.substr(0, pos);
}

bool EndsWithW(const std::wstring& text, const std::wstring& suffix) {
    // The size test comes first because the subtraction would wrap for a suffix longer than the
    // text. An empty suffix matches.
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::wstring> SplitWString(const std::wstring& text, wchar_t delimiter) {
    std::vector<std::wstring> out;
    SplitImpl(text, delimiter, true, out);
    return out;
}

std::vector<std::string> SplitString(const std::string& text, char delimiter) {
    std::vector<std::string> out;
    SplitImpl(text, delimiter, true, out);
    return out;
}

// Adds to whatever out already holds, unlike SplitWString, which starts a new list.
void SplitWStringEx(const std::wstring& text, wchar_t delimiter, bool trim, std::vector<std::wstring>& out) {
    SplitImpl(text, delimiter, trim, out);
}

void SplitStringEx(const std::string& text, char delimiter, bool trim, std::vector<std::string>& out) {
    SplitImpl(text, delimiter, trim, out);
}

void WStringReplaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement) {
    ReplaceAllImpl(text, search, replacement);
}

void StringReplaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    ReplaceAllImpl(text, search, replacement);
}

void TrimLeft(std::string& text) { TrimLeftImpl(text); }
void TrimRight(std::string& text) { TrimRightImpl(text); }
void TrimLeftW(std::wstring& text) { TrimLeftImpl(text); }
void TrimRightW(std::wstring& text) { TrimRightImpl(text); }

void TrimW(std::wstring& text) {
    TrimLeftW(text);
    TrimRightW(text);
}

std::string TrimCopy(const std::string& text) {
    std::string copy = text;
    TrimLeft(copy);
    TrimRight(copy);
    return copy;
}

std::wstring TrimCopyW(const std::wstring& text) {
    std::wstring copy = text;
    TrimW(copy);
    return copy;
}

void TrimRightCharW(std::wstring& text, wchar_t c) {
    size_t e = text.size();
    while (e > 0 && text[e - 1] == c) --e;
    text.erase(e);
}

void ToLowerW(std::wstring& text) {
    // Letters outside A to Z, such as accented ones, stay as they are.
    for (wchar_t& c : text) c = FoldAscii(c);
}

int CompareNoCase(const std::string& a, const std::string& b) {
    return CompareNoCaseImpl<std::string, unsigned char>(a, b);
}

int CompareNoCaseW(const std::wstring& a, const std::wstring& b) {
    return CompareNoCaseImpl<std::wstring, uint32_t>(a, b);
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return CompareNoCase(a, b) == 0; }
bool EqualsNoCaseW(const std::wstring& a, const std::wstring& b) { return CompareNoCaseW(a, b) == 0; }

// Checks characters, not form: "1..2" and "." pass.
bool IsDigitsAndDots(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text) {
        if (!((c >= L'0' && c <= L'9') || c == L'.')) return false;
    }
    return true;
}

// Loose on purpose of the test: a dot anywhere is enough, so "a.b" passes, and the schemes match
// in lower case alone.
bool LooksLikeUrl(const std::string& text) {
    return text.compare(0, 7, "http://") == 0 || text.compare(0, 8, "https://") == 0 ||
           text.find('.') != std::string::npos;
}

bool CopyToBuffer(const std::string& text, size_t capacity, char* destination, size_t* copied) {
    // A text longer than capacity is cut, and the result is then false. No NUL is added, so the
    // reader must go by copied.
    const size_t n = text.size() < capacity ? text.size() : capacity;
    if (destination && n > 0) std::memcpy(destination, text.data(), n);
    if (copied) *copied = destination ? n : 0;
    return destination && n == text.size();
}

void AppendBytes(char* destination, const char* source, size_t count) {
    if (!destination || !source || count == 0) return;
    // The destination must already end in a NUL and have room for count more bytes. That NUL is
    // overwritten and no new one written, so the end must come from source or from a zeroed
    // buffer.
    std::memcpy(destination + std::strlen(destination), source, count);
}

// Counts the leading one bits: 0xE2 is 11100010 and gives 3. A NUL gives 0, a continuation byte
// gives 1 and 0xFF gives 8, so callers must handle results that are no valid length.
int Utf8CharLength(unsigned char byte) {
    if (byte >= 1 && byte <= 127) return 1;
    int n = 0;
    while (n < 8 && (byte & (0x80u >> n))) ++n;
    return n;
}

// first counts characters, byteLimit counts bytes. The "..." comes on top of the limit.
std::string SubstrUtf8(const std::string& text, size_t first, size_t byteLimit) {
    // A lead byte may announce more bytes than the text has left, and a NUL or stray byte counts
    // as a character of one byte: the walk must stay inside the text either way.
    auto charLength = [&](size_t pos) {
        size_t len = static_cast<size_t>(Utf8CharLength(static_cast<unsigned char>(text[pos])));
        if (len == 0) len = 1;
        if (len > text.size() - pos) len = text.size() - pos;
        return len;
    };
    size_t pos = 0;
    for (size_t skipped = 0; skipped < first && pos < text.size(); ++skipped) pos += charLength(pos);
    std::string out;
    while (pos < text.size()) {
        const size_t len = charLength(pos);
        // Tested per whole character, so none is split: with 3 bytes used of 4, a two-byte
        // character ends the walk.
        if (out.size() + len > byteLimit) {
            out += "...";
            return out;
        }
        out.append(text, pos, len);
        pos += len;
    }
    return out;
}

void TruncateUtf8(const char* text, const size_t* byteLimit, std::string& out) {
    if (!text || !byteLimit) return;
    const size_t limit = *byteLimit;
    size_t used = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        size_t len = 0;
        bool skip = false;
        if (*p < 0x80) {
            while (p[len] && p[len] < 0x80) ++len;  // a run of ASCII
        } else {
            const int n = Utf8CharLength(*p);
            if (n == 2 || n == 3) {
                len = static_cast<size_t>(n);
            } else {
                len = 1;  // a stray continuation byte or a lead of four or more bytes
                skip = true;
                // Characters of four or more bytes are stepped over as a whole and left out of the
                // result; they do not count against the limit.
                if (n >= 4) len = static_cast<size_t>(n);
            }
            // Never step over the terminator of a text that ends inside a character.
            for (size_t i = 1; i < len; ++i) {
                if (p[i] == 0) {
                    len = i;
                    skip = true;
                    break;
                }
            }
        }
        if (!skip) {
            if (used + len > limit) {
                out += "...";
                return;
            }
            out.append(reinterpret_cast<const char*>(p), len);
            used += len;
        }
        p += len;
    }
}

bool IsWellFormedUtf8(const std::string& text) {
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes the length and the range of the second byte (which rules out overlong
        // forms, surrogates and values above U+10FFFF); further bytes are 0x80-0xBF.
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 followed by less than A0 would encode a value below U+0800, which has a shorter
            // form.
            if (lead == 0xE0) low = 0xA0;
            // ED A0 80 would be U+D800, the first surrogate.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 90 80 80 is U+10000, the smallest value that needs four bytes.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Written as a subtraction, which cannot wrap because i is below size. It also covers the
        // reads of text[i + 1] and beyond.
        if (size - i < length) return false;
        const unsigned char second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return false;
        for (size_t k = 2; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::wstring ControlsEscaped(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        // Besides the C0 and C1 controls this takes the Unicode line and paragraph separators,
        // which can also break a line. A backslash is not escaped, so the result cannot be turned
        // back with certainty.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
        if (!control) {
            out += c;
        } else if (c == L'\n') {
            out += L"\\n";
        } else if (c == L'\r') {
            out += L"\\r";
        } else if (c == L'\t') {
            out += L"\\t";
        } else {
            // Six characters and the NUL fit: the largest value that gets here is 0x2029, so four
            // hex digits are enough.
            wchar_t escape[8] = {};
            swprintf(escape, 8, L"\\u%04X", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out;
}

std::wstring CutToChars(const std::wstring& text, size_t maxChars) {
    if (text.size() <= maxChars) return text;
    size_t keep = maxChars;
    // A high surrogate whose low half would be cut goes with it.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    // The ellipsis comes on top, so the result can have maxChars + 1 units: "abcdef" cut to 3
    // gives "abc" and the ellipsis.
    return text.substr(0, keep) + L"\u2026";
}

// ---------------------------------------------------------------------------------------------------

std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexNibble(static_cast<unsigned char>(text[i + 1])) >= 0 &&
                   HexNibble(static_cast<unsigned char>(text[i + 2])) >= 0) {
            out += static_cast<char>(HexNibble(static_cast<unsigned char>(text[i + 1])) * 16 +
                                     HexNibble(static_cast<unsigned char>(text[i + 2])));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string UrlEncodeForm(const std::string& text) { return UrlEncodeImpl(text, "+"); }
std::string UrlEncodeRfc3986(const std::string& text) { return UrlEncodeImpl(text, "%20"); }

std::string UrlForCommandLine(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        // The percent sign is left alone so that an address already encoded is not encoded twice.
        // Bytes from 0x80 up pass unchanged.
        if (c <= ' ' || c == '"' || c == 0x7F)
            AppendPercentEncoded(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string FileUrlFromPath(const std::string& path) {
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    std::string rest = path;
    // A long-path prefix is no part of the address.
    if (rest.compare(0, 8, "\\\\?\\UNC\\") == 0)
        rest = "\\\\" + rest.substr(8);
    else if (rest.compare(0, 4, "\\\\?\\") == 0)
        rest = rest.substr(4);
    std::string out = "file://";
    if (rest.size() > 2 && isSeparator(rest[0]) && isSeparator(rest[1]))
        rest = rest.substr(2);  // a share: its host is the address's host
    else
        out += '/';
    for (unsigned char c : rest) {
        if (IsUnreservedUrlByte(c) || c == ':')
            out += static_cast<char>(c);
        else if (isSeparator(static_cast<char>(c)))
            out += '/';
        else
            AppendPercentEncoded(out, c);
    }
    return out;
}

char* UrlDecodeToBuffer(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    // Decoding never lengthens the text, so the input length plus the NUL is enough.
    char* out = new char[n + 1];
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '+') {
            out[o++] = ' ';
        } else if (text[i] == '%' && i + 2 < n) {
            // Two characters are there to read; strtol takes what it can of them.
            const char pair[3] = {text[i + 1], text[i + 2], '\0'};
            out[o++] = static_cast<char>(std::strtol(pair, nullptr, 16));
            i += 2;
        } else {
            out[o++] = text[i];
        }
    }
    out[o] = '\0';
    return out;
}

// Encodes the ampersand alone, so that the text can stand inside one query parameter without
// ending it.
char* EscapeAmpersands(const char* text) {
    if (!text) return nullptr;
    std::string escaped(text);
    StringReplaceAll(escaped, "&", "%26");
    char* out = new char[escaped.size() + 1];
    std::memcpy(out, escaped.c_str(), escaped.size() + 1);
    return out;
}

std::wstring HtmlEscape(const std::wstring& text) {
    // Rows are applied in order, each to the result of the one before. "&" must come first, or "<"
    // would end as "&amp;lt;"; the row that inserts "<br>" must follow those for the brackets, or
    // its own would be escaped.
    static const wchar_t* const kTable[][2] = {
        {L"&", L"&amp;"}, {L" ", L"&nbsp;"}, {L"<", L"&lt;"}, {L">", L"&gt;"}, {L"\r", L"<br>"}, {L"\"", L"&quot;"},
    };
    return ReplaceTable(text, kTable, sizeof(kTable) / sizeof(kTable[0]));
}

std::wstring HtmlUnescape(const std::wstring& text) {
    // "&amp;" comes last so that "&amp;lt;" ends as "&lt;" and not as "<". "<br>" is replaced
    // before the brackets are decoded, so an escaped "&lt;br&gt;" stays visible text.
    static const wchar_t* const kTable[][2] = {
        {L"&quot;", L"\""}, {L"<br>", L"\r\n"}, {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&nbsp;", L" "}, {L"&amp;", L"&"},
    };
    return ReplaceTable(text, kTable, sizeof(kTable) / sizeof(kTable[0]));
}

std::wstring XmlEscape(const std::wstring& text) {
    // The ampersand leads here for the same reason as in HtmlEscape.
    static const wchar_t* const kTable[][2] = {
        {L"&", L"&amp;"}, {L"<", L"&lt;"}, {L">", L"&gt;"}, {L"\"", L"&quot;"}, {L"'", L"&apos;"},
    };
    return ReplaceTable(text, kTable, sizeof(kTable) / sizeof(kTable[0]));
}

std::wstring XmlUnescape(const std::wstring& text) {
    // The ampersand is last again, so nothing is decoded twice.
    static const wchar_t* const kTable[][2] = {
        {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&quot;", L"\""}, {L"&apos;", L"'"}, {L"&amp;", L"&"},
    };
    return ReplaceTable(text, kTable, sizeof(kTable) / sizeof(kTable[0]));
}

// ---------------------------------------------------------------------------------------------------

int ParseRectText(const std::string& text, int* left, int* top, int* right, int* bottom) {
    int v[4] = {0, 0, 0, 0};
    int read = std::sscanf(text.c_str(), "(%d,%d,%d,%d)", &v[0], &v[1], &v[2], &v[3]);
    // sscanf returns EOF, a negative number, for an empty text. Otherwise the result is how many
    // numbers were read: "(1,2" gives 2, with right and bottom set to 0.
    if (read < 0) read = 0;
    if (left) *left = v[0];
    if (top) *top = v[1];
    if (right) *right = v[2];
    if (bottom) *bottom = v[3];
    return read;
}

int ParseIntW(const std::wstring& text) {
    int value = 0;
    // Leading blanks are skipped and trailing text is ignored, so "12px" gives 12. A failure
    // cannot be told from a real 0; ParseInt32 reports it.
    if (std::swscanf(text.c_str(), L"%d", &value) != 1) return 0;
    return value;
}

// The range follows the type of value: "0xFFFFFFFF" parses here as 4294967295 but overflows in
// ParseInt32.
bool ParseUInt32(const char* text, uint32_t* value) { return ParseInteger(text, value); }
bool ParseInt32(const char* text, int32_t* value) { return ParseInteger(text, value); }
bool ParseUInt64(const char* text, uint64_t* value) { return ParseInteger(text, value); }
bool ParseInt64(const char* text, int64_t* value) { return ParseInteger(text, value); }
