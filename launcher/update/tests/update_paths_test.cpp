/*
 * Runs two tables of inputs, one through the function that derives a patch's local file name from
 * its URL and one through the check that a folder may be emptied.
 */
#include "update_paths.h"

#include <gtest/gtest.h>

#include <map>

using namespace GAMELAUNCHER;

TEST(PatchFileName, OnlyAPlainLastSegment) {
    // A refused segment gives the fixed name patch.exe, not a cleaned-up one: setup.exe?sig=1 does
    // not become setup.exe. The 256-letter row is one over the 255 characters a Windows file name
    // may have.
    const std::map<std::string, std::string> cases = {
        {"http://h/p/vcredist.exe", "vcredist.exe"},
        {"vcredist.exe", "vcredist.exe"},                 // no "/": the whole URL
        {"http://h/p/", "patch.exe"},                     // empty segment
        {"http://h/p/setup.exe?sig=1", "patch.exe"},      // query
        {"http://h/p/..\\..\\evil.exe", "patch.exe"},     // climbs with backslashes
        {"http://h/p/..", "patch.exe"},
        {"http://h/p/c:evil.exe", "patch.exe"},
        {"http://h/p/setup.exe.", "patch.exe"},           // Windows would drop the dot
        {"http://h/p/" + std::string(256, 'a'), "patch.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, PatchFileNameFromUrl(c.first)) << c.first;
}

TEST(FolderToEmpty, NeverEmptyRootsRelativeOrTheLauncherFolder) {
    const std::wstring launcher = L"C:\\Games\\qvgame_7\\";
    const std::map<std::wstring, bool> cases = {
        {L"C:\\Games\\qvgame_7\\game\\", true},
        {L"d:/games/x/game", true},
        {L"\\\\server\\share\\game\\", true},
        {L"", false},
        {L"game\\", false},                       // relative: the current folder would be meant
        {L"C:\\", false},
        {L"c:", false},
        {L"\\\\server\\share\\", false},
        {L"C:\\Games\\qvgame_7\\", false},        // the launcher's own folder
        {L"c:/games/QVGAME_7", false},
        {L"C:\\Games\\", false},                  // holds the launcher
        {L"C:\\Games\\qvgame_7\\game\\..\\", false},
    };
    // A wide string does not print as text here, so its length marks the failing row; the two rows
    // of length 15 differ in the expected value.
    for (const auto& c : cases) EXPECT_EQ(c.second, IsFolderSafeToEmpty(c.first, launcher)) << c.first.size();
}
