#pragma once
// One notice for the message box: texts, owner, skin and the answer callback (result "" for apply,
// "cancle" for cancel and close; extra is always empty; reply is ignored).
#include <windows.h>

#include <functional>
#include <string>

struct MsgBoxParams {
    std::wstring title;
    std::wstring content;
    std::wstring applyText;
    std::wstring cancelText;
    HWND parent = nullptr;
    std::wstring skin = L"XML_MSGBOX";
    std::function<int(std::wstring result, std::wstring extra, std::wstring& reply, int tag)> callback;
    int tag = 0;
    bool singleButton = false;
    // The answer ends the run (a restart notice): an end of the game while the box waits leaves it
    // shown, and the run ends at the player's answer.
    bool runEndsAtAnswer = false;
};
