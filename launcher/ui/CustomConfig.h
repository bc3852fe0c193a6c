#pragma once
// The launcher window's look from res\data\custom.dat, shared by the channel state and its window.
#include <windows.h>

#include <string>

struct CustomConfig {
    int wnd_visible = 1;
    std::wstring wnd_title;
    std::string service_url;
    std::string join_url;
    std::string login_page_url;
    RECT wnd_rc{0, 0, 0, 0};
    RECT wnd_close_rc{0, 0, 0, 0};
    RECT wnd_mini_rc{0, 0, 0, 0};
    RECT wnd_btn_service_rc{0, 0, 0, 0};
    RECT wnd_btn_joinpalvo_rc{0, 0, 0, 0};
    // Which of the control rectangles custom.dat gave: present and read whole (all four numbers).
    // Only a given rectangle moves its control; the others keep the skin's position, so a custom.dat
    // of {} leaves the window its close and minimise buttons.
    bool wnd_close_rc_given = false;
    bool wnd_mini_rc_given = false;
    bool wnd_btn_service_rc_given = false;
    bool wnd_btn_joinpalvo_rc_given = false;
    std::wstring progress_bg_color = L"#FF565656";
    std::wstring progress_fg1_color = L"#FF533b27";
    std::wstring progress_fg2_color = L"#FFccba82";
};
