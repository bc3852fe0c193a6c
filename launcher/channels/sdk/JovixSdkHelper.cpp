/*
 * Holds the process's single SDK object and keeps account of the texts that travel in window
 * messages as bare addresses. HandOutResultText records an address, and TakeResultText accepts
 * only a recorded one and removes it.
 */
#include "JovixSdkHelper.h"

#include <shellapi.h>

#include <memory>

JovixSdkHelper& JovixSdkHelper::GetInstance() {
    static JovixSdkHelper helper;
    return helper;
}

// No SDK in this build: nothing to start, show, pay or tell.
void JovixSdkHelper::Init(HWND, int) {}
void JovixSdkHelper::Login(HWND) {}
void JovixSdkHelper::AfterLogin(HWND) {}
void JovixSdkHelper::Logout() {}
void JovixSdkHelper::Pay(const std::string&, const std::string&) {}
void JovixSdkHelper::NotifyExit() {}

LPARAM JovixSdkHelper::HandOutResultText(const std::string& text) {
    std::unique_ptr<std::string> copy(new std::string(text));
    std::lock_guard<std::mutex> hold(m_textsLock);
    // Recorded before the release: if the insert throws, the unique_ptr still frees the copy.
    m_texts.insert(copy.get());
    return reinterpret_cast<LPARAM>(copy.release());
}

std::string JovixSdkHelper::TakeResultText(LPARAM text) {
    std::unique_ptr<const std::string> owned;
    {
        std::lock_guard<std::mutex> hold(m_textsLock);
        auto it = m_texts.find(reinterpret_cast<const std::string*>(text));
        // The address is only compared until it is found in the set, so an unknown value is never
        // dereferenced.
        if (it == m_texts.end()) return std::string();
        owned.reset(*it);
        m_texts.erase(it);
    }
    return *owned;
}

void JovixSdkHelper::HandleCommandLine(const std::wstring& commandLine) {
    if (commandLine.empty()) return;  // an empty line would split into this program's own path
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(commandLine.c_str(), &count);
    if (!args) return;
    m_commandLineArgs.assign(args, args + count);
    LocalFree(args);
}
