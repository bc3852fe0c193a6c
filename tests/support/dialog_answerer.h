#pragma once
// Records and answers the message boxes (#32770 dialog windows) that a process under test shows,
// so that a modal notice never hangs a test. One watcher thread looks for dialogs of the process
// every 50 ms; each dialog is recorded once (title, text, button texts) and answered by pressing
// the chosen button, else its first button.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

struct DialogRecord {
    std::wstring title;
    std::wstring text;                  // the texts of its static controls, joined by "\n"
    std::vector<std::wstring> buttons;  // button texts without their "&" marks
    std::wstring pressed;               // the button that was pressed
};

class DialogAnswerer {
public:
    // processId 0 watches this process. button is matched without case and without "&". When
    // recordFile is not empty, each dialog is also appended to it as one UTF-8 line:
    // title TAB text TAB buttons joined by "|" TAB pressed button (line breaks become "\n").
    explicit DialogAnswerer(DWORD processId = 0, std::wstring button = L"OK", std::wstring recordFile = L"");
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    std::vector<DialogRecord> Seen() const;
    // Waits until at least count dialogs were answered; false after ms.
    bool WaitForDialogs(size_t count, DWORD ms) const;
    // Handles the dialogs open now, once; used by the watcher thread and the answerer program.
    void AnswerOpenDialogs();

private:
    void Run();

    DWORD processId_;
    std::wstring button_;
    std::wstring recordFile_;
    mutable std::mutex mutex_;
    std::vector<DialogRecord> seen_;
    std::vector<HWND> answered_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads the records an answerer wrote to its file.
std::vector<DialogRecord> ReadDialogRecords(const std::wstring& recordFile);

}  // namespace qvtest
