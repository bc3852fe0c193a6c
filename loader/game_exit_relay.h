#pragma once
// The launcher starts the loader once more with {"type":1} when the game has ended; the loader
// passes the news on to the partner platform's window and ends without showing anything.
#include <string>

#include "cmd_param.h"

enum GameExitResult { kNotGameExit = 0, kGameExitDelivered = 1, kGameExitUndelivered = 2 };

// True when |text| is a game-exit notice; |gameId| gets its game id (0 without one).
bool ParseGameExitNotice(const std::wstring& text, int* gameId);

// 0 when the command text is no notice; 1 when a platform window took the notice; 2 when none did.
int IsGameExit(const CommandText& text);
