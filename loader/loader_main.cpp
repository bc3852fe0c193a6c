/*
 * Carries one start of the loader from folders and log through the single-instance check and the
 * command text to either the game-exit relay or the window. The log folder has to be set before
 * the Logger is first used, because the Logger reads it only once. Each early end returns its exit
 * code before COM is initialised for the window.
 */
#include "loader_main.h"

#include <objbase.h>

#include <string>

#include "cmd_param.h"
#include "common_utils.h"
#include "game_exit_relay.h"
#include "loader_constants.h"
#include "loader_messages.h"
#include "logger.h"

namespace {

HINSTANCE g_instance = nullptr;

void EnsureFolder(const std::wstring& path) {
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        ::CreateDirectoryW(path.c_str(), nullptr);
}

}  // namespace

HINSTANCE LoaderInstance() { return g_instance; }

int RunLoader(HINSTANCE instance) {
    g_instance = instance;

    std::wstring folder = GetLocalAppDataDir() + L"\\" + kDataFolderName;
    // CreateDirectoryW makes only the last level of a path, so the data folder must exist before
    // Log is created in it.
    EnsureFolder(folder);
    folder += L"\\Log";
    EnsureFolder(folder);
    // The Logger appends file names directly to this text, so it must end in a separator.
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    Logger::SetOutputDir(WideToMultiByte(CP_ACP, folder));
    LOADER_LOG(kLogInfo, L"Logger::initializePathDir:" + folder);

    std::wstring title = MultiByteToWide(kDisplayTitle);

    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kLoaderFileName);
    // CreateMutexW also returns a valid handle when the name exists; only the error code tells, so
    // it must be read before another call can change it.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        LOADER_LOG(kLogInfo, std::wstring(L"CreateMutex ERROR_ALREADY_EXISTS:") + kLoaderFileName);
        HWND running = ::FindWindowW(nullptr, title.c_str());
        if (running != nullptr && ::IsWindow(running)) {
            LOADER_LOG(kLogInfo, L"FindWindow:" + title);
            ::PostMessageW(running, LoaderWndMsg::ShowMainWnd, 0, 0);
        }
        if (mutex != nullptr) {
            ::ReleaseMutex(mutex);
            ::CloseHandle(mutex);
        }
        return kExitNormal;
    }
    // The handle stays open until the process ends: the named mutex lives exactly as long as this
    // loader runs.
    if (mutex != nullptr) ::ReleaseMutex(mutex);
    LOADER_LOG(kLogInfo, std::wstring(L"CreateMutex not ERROR_ALREADY_EXISTS:") + kLoaderFileName);

    CommandText command;
    if (!ParseCmdParam(command)) {
        LOADER_LOG(kLogError, L"ParseCmdParam false");
        return kExitNormal;
    }

    switch (IsGameExit(command)) {
        case kGameExitDelivered:
            return kExitNormal;
        case kGameExitUndelivered:
            return kExitNoticeUndelivered;
        default:
            break;
    }

    // Only a successful CoInitialize needs a matching CoUninitialize, so this path returns without
    // one.
    if (FAILED(::CoInitialize(nullptr))) {
        LOADER_LOG(kLogError, L"CoInitialize false");
        return kExitNormal;
    }
    int code = RunLoaderWindow(instance, command);
    ::CoUninitialize();
    return code;
}
