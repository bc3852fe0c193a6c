// The core's log and the foundation's log are one file: the update handlers, the reporter and the
// foundation's services write through the foundation's logger while the core opens the log.
#include <gtest/gtest.h>

#include <string>

#include "foundation/exe_location.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/file_logger.h"
#include "test_env.h"

TEST(CoreLog, CoreAndFoundationLinesLandInTheOneFile) {
    const std::wstring path = Utf8ToWide(qvtest::MakeScratchDir()) + L"main_log.txt";
    OpenLog(true, true, (path).c_str());
    WriteLog(L"[channel context] %s", L"from the core");
    WriteLog(L"[IncreUpgradeHandler] %s", L"from the update");
    OpenLog(true, false, nullptr);

    const std::string bytes = ReadFileHead(path, 1 << 16);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    size_t at = 0;
    for (const wchar_t* line : {L"BEGIN", L"[channel context] from the core\r\n",
                                L"[IncreUpgradeHandler] from the update\r\n", L"END"}) {
        at = text.find(line, at);
        ASSERT_NE(std::wstring::npos, at) << WideToUtf8(line) << " in\n" << WideToUtf8(text);
    }
}
