/*
 * Turns a launch status number into its English key text by position in a fixed table.
 */
#include "LaunchStatus.h"

const char* GetLaunchStatusName(int index) {
    // Order matters: LaunchStatusValue::Downloading is 4, so "Downloading game..." must stay the
    // fifth entry.
    static const char* const kNames[] = {
        "Initializing...",
        "Checking...",
        "Check Failure",
        "Check Success",
        "Downloading game...",
        "Paused",
        "Download Failure",
        "Download Success",
        "hash verify not pass",
        "Installing...",
        "Installation successful",
        "Installation Failure",
        "Connecting to the game...",
        "Game association successful",
        "Associated game failure",
        "Verifying...",
        "Verification Success",
        "Verification failed.",
        "Logging into the game...",
        "Game login successful",
        "Game login failed",
        "Game is running...",
        "The game is closed",
        "Game launch timeout",
    };
    // 23 is the last of 24 positions; a text appended to the table stays unreachable until this
    // bound rises too.
    if (index < 0 || index > 23) return "";
    return kNames[index];
}
