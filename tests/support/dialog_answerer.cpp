/*
 * Watches one process for visible message boxes, notes what they say and presses a button in them.
 * The watcher thread runs AnswerOpenDialogs in rounds: collect the dialogs, skip those already
 * answered, read their controls, post the answer, then write and store the record. The mutex
 * guards just the two lists shared with the callers and is not held during window calls or file
 * writes. ReadDialogRecords turns the file back into records, possibly in another process.
 */
#include "dialog_answerer.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <sstream>

namespace qvtest {
namespace {

std::wstring WindowText(HWND hwnd) {
    wchar_t buf[2048] = {};
    GetWindowTextW(hwnd, buf, 2048);
    return buf;
}

std::wstring ClassName(HWND hwnd) {
    wchar_t buf[64] = {};
    GetClassNameW(hwnd, buf, 64);
    return buf;
}

// Labels carry a mark for their access key: "&Yes" becomes "Yes". A doubled mark is removed as
// well.
std::wstring WithoutMnemonic(std::wstring text) {
    text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    return text;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (towlower(a[i]) != towlower(b[i])) return false;
    }
    return true;
}

// The first call measures and the second converts. Empty text returns early because the conversion
// call rejects a length of 0.
std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Keeps a text within one line and one field of the record file: a line feed becomes a backslash
// and an "n", a tab becomes a blank and a carriage return is dropped. The change is one-way, since
// a backslash already in the text is not marked.
std::wstring Escape(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\n') {
            out += L"\\n";
        } else if (c == L'\t') {
            out += L' ';
        } else if (c != L'\r') {
            out += c;
        }
    }
    return out;
}

struct Found {
    DWORD processId;
    std::vector<HWND> dialogs;
};

// Returns TRUE even after a match, so one round gathers every open dialog. A dialog that is not
// yet visible is left for a later round.
BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM lp) {
    auto* found = reinterpret_cast<Found*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == found->processId && ClassName(hwnd) == L"#32770" && IsWindowVisible(hwnd)) {
        found->dialogs.push_back(hwnd);
    }
    return TRUE;
}

struct Controls {
    std::vector<HWND> buttons;
    std::vector<std::wstring> texts;
};

BOOL CALLBACK CollectControl(HWND hwnd, LPARAM lp) {
    auto* c = reinterpret_cast<Controls*>(lp);
    const std::wstring cls = ClassName(hwnd);
    if (SameNoCase(cls, L"Button")) {
        c->buttons.push_back(hwnd);
    } else if (SameNoCase(cls, L"Static")) {
        const std::wstring t = WindowText(hwnd);
        if (!t.empty()) c->texts.push_back(t);
    }
    return TRUE;
}

}  // namespace

DialogAnswerer::DialogAnswerer(DWORD processId, std::wstring button, std::wstring recordFile)
    : processId_(processId ? processId : GetCurrentProcessId()),
      button_(std::move(button)),
      recordFile_(std::move(recordFile)) {
    // Started in the body, when the other members are already initialized, because Run uses them
    // at once.
    thread_ = std::thread([this] { Run(); });
}

// The thread uses this object's members, so it has to end before they are destroyed. The wait
// covers a running round and up to one pause.
DialogAnswerer::~DialogAnswerer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void DialogAnswerer::Run() {
    while (!stop_) {
        AnswerOpenDialogs();
        Sleep(50);
    }
}

void DialogAnswerer::AnswerOpenDialogs() {
    Found found{processId_, {}};
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&found));
    for (HWND dialog : found.dialogs) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A posted answer takes effect later, so the dialog may still be open in the next
            // round; remembering its handle keeps it from being answered and recorded twice.
            if (std::find(answered_.begin(), answered_.end(), dialog) != answered_.end()) continue;
        }
        Controls controls;
        EnumChildWindows(dialog, CollectControl, reinterpret_cast<LPARAM>(&controls));
        DialogRecord record;
        record.title = WindowText(dialog);
        for (size_t i = 0; i < controls.texts.size(); ++i) {
            if (i) record.text += L"\n";
            record.text += controls.texts[i];
        }
        HWND press = nullptr;
        for (HWND b : controls.buttons) {
            const std::wstring label = WithoutMnemonic(WindowText(b));
            record.buttons.push_back(label);
            if (press == nullptr && SameNoCase(label, button_)) press = b;
        }
        // Without a matching label the first button found is pressed; a dialog with no button at
        // all is asked to close instead.
        if (press == nullptr && !controls.buttons.empty()) press = controls.buttons.front();
        if (press != nullptr) {
            record.pressed = WithoutMnemonic(WindowText(press));
            // This is the message a clicked button gives its dialog, with the control id in the
            // low word and the notification in the high word. It is posted, so the watcher does
            // not wait for the dialog's thread.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(press), BN_CLICKED),
                         reinterpret_cast<LPARAM>(press));
        } else {
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
        if (!recordFile_.empty()) {
            std::wstring joined;
            for (size_t i = 0; i < record.buttons.size(); ++i) joined += (i ? L"|" : L"") + record.buttons[i];
            const std::string line = ToUtf8(Escape(record.title) + L"\t" + Escape(record.text) + L"\t" + joined +
                                            L"\t" + record.pressed) +
                                     "\n";
            // Opened and closed for each dialog, so the line has left this program's buffers
            // before the record counts in WaitForDialogs. Binary mode keeps the line feed as a
            // single byte.
            if (FILE* f = _wfopen(recordFile_.c_str(), L"ab")) {
                fwrite(line.data(), 1, line.size(), f);
                fclose(f);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        answered_.push_back(dialog);
        seen_.push_back(std::move(record));
    }
}

std::vector<DialogRecord> DialogAnswerer::Seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

bool DialogAnswerer::WaitForDialogs(size_t count, DWORD ms) const {
    // The count is checked before the time, so a wait of 0 ms still looks once. The 64-bit tick
    // count does not wrap after 49 days as the 32-bit one does.
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (seen_.size() >= count) return true;
        }
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

std::vector<DialogRecord> ReadDialogRecords(const std::wstring& recordFile) {
    std::vector<DialogRecord> records;
    std::ifstream in(recordFile.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::wstring> fields;
        std::wstringstream ss(FromUtf8(line));
        std::wstring field;
        while (std::getline(ss, field, L'\t')) fields.push_back(field);
        // A line that ends in a tab yields no fourth field, which is how a dialog closed without a
        // button reads; so three fields are enough, and pressed stays empty.
        if (fields.size() < 3) continue;
        DialogRecord r;
        r.title = fields[0];
        // Line breaks stay in their written form, a backslash and an "n"; they are not turned
        // back.
        r.text = fields[1];
        std::wstringstream bs(fields[2]);
        std::wstring b;
        while (std::getline(bs, b, L'|')) r.buttons.push_back(b);
        if (fields.size() > 3) r.pressed = fields[3];
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace qvtest
