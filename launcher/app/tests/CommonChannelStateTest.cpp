// The common channel state's download line under the progress bar: the speed, then the bytes
// done and the total, in the foundation's units, while a download or install step is on show.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ChannelParams.h"
#include "CommonChannelState.h"
#include "LaunchStatus.h"
#include "LauncherBaseWnd.h"

namespace {

// A launcher window that never makes a Win32 window: it only keeps the texts it is given.
class TextOnlyWnd : public LauncherBaseWnd {
  protected:
    LPCTSTR GetWindowClassName() const override { return L"TextOnlyWnd"; }
    std::wstring GetSkinFile() override { return std::wstring(); }
};

class ParamsState : public GAMELAUNCHER::CommonChannelState {
  public:
    explicit ParamsState(std::shared_ptr<GAMELAUNCHER::ChannelParams> params) { m_spParams = std::move(params); }
};

}  // namespace

TEST(CommonChannelStateDescLine, SpeedThenDoneAndTotalInTheFoundationsUnits) {
    struct Case {
        LaunchStatus status;
        int64_t speed, done, total;
        const wchar_t* line;
    } cases[] = {
        {LaunchStatusValue::Downloading, 2 * 1048576, 512 * 1024, 1073741824, L"2.0M/S  0.50MB/1024.00MB"},
        {LaunchStatusValue::Downloading, 1536, 1536, 2048, L"1.5KB/S  0.00MB/0.00MB"},
        {7, 0, 3 * 1073741824LL, 5 * 1073741824LL, L"0.0BYTE/S  3.00GB/5.00GB"},
        {3, 2 * 1048576, 512 * 1024, 1073741824, L""},  // before the download: no line
    };
    for (const Case& c : cases) {
        auto params = std::make_shared<GAMELAUNCHER::ChannelParams>();
        ParamsState state(params);
        TextOnlyWnd wnd;
        state.SetLauncherWnd(&wnd);
        params->launch_status = c.status;
        state.OnDownloadSpeed(c.speed);
        state.OnDownloadProgress(50, c.total, c.done);
        EXPECT_EQ(std::wstring(c.line), wnd.DescText()) << c.status;
    }
}
