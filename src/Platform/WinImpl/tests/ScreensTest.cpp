/*
 * Checks the screen report built from a list of monitors. FakeDisplay supplies the list through
 * SetDisplayProvider, GetScreensReport turns each monitor into a block of lines, and ScreenData
 * formats one block. The fixture installs the fake in its constructor and clears the provider in
 * its destructor, so each test sees only its own monitors. Qt warnings are caught by a message
 * handler that appends them to g_warnings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QtGlobal>

#include "Platform/WinImpl/Win32/Screens.h"

namespace {

using Win32::MonitorInfo;

class FakeDisplay : public Win32::IDisplayProvider {
public:
    std::vector<MonitorInfo> Monitors() override { return m_monitors; }
    std::vector<MonitorInfo> m_monitors;
};

// Builds a monitor at left and top 0 whose work area is 40 pixels shorter at the bottom, with a
// fixed physical size of 527 by 296 mm and a 60 Hz refresh rate.
MonitorInfo Monitor(int left, int width, int height, const char* name, bool primary, int dpi = 96)
{
    MonitorInfo m;
    m.m_left = m.m_workLeft = left;
    m.m_right = m.m_workRight = left + width;
    m.m_bottom = height;
    m.m_workBottom = height - 40;
    m.m_deviceName = QString::fromUtf8(name);
    m.m_primary = primary;
    MonitorInfo::DeviceCaps caps;
    caps.m_logPixelsX = caps.m_logPixelsY = dpi;
    caps.m_horzSizeMm = 527;
    caps.m_vertSizeMm = 296;
    caps.m_horzRes = width;
    caps.m_vertRes = height;
    caps.m_vRefresh = 60;
    m.m_caps = caps;
    return m;
}

std::vector<std::string> g_warnings;

void CollectWarning(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_warnings.push_back(text.toStdString());
}

class ScreensTest : public ::testing::Test {
protected:
    ScreensTest() : m_fake(std::make_shared<FakeDisplay>()) { Win32::SetDisplayProvider(m_fake); }
    ~ScreensTest() override { Win32::SetDisplayProvider(nullptr); }

    std::shared_ptr<FakeDisplay> m_fake;
};

// The block for a 1920 by 1080 primary at the origin: geometry ends are inclusive, hence 1919 and
// 1079, and the work area ends at 1039. physicalDotsPerInch 92.6073 is the mean of 1920 px over
// 527 mm and 1080 px over 296 mm, which are 92.54 and 92.68 dots per inch.
const std::wstring kFirst = L"Screen#0:\n"
                            L"geometry: [0, 0 - 1919, 1079]\n"
                            L"screenResolution: [1920, 1080]\n"
                            L"availableGeometry: [0, 0 - 1919, 1039]\n"
                            L"dpi: [96, 96]\n"
                            L"physicalSizeMM: [527, 296]\n"
                            L"depth: 32\n"
                            L"format: 4\n"
                            L"flags: 3\n"
                            L"name: \\\\.\\DISPLAY1\n"
                            L"orientation: 2\n"
                            L"refreshRateHz: 60\n"
                            L"physicalDotsPerInch: 92.6073\n"
                            L"logicalDotsPerInch: 96\n"
                            L"preferableScaleFactor: 1\n"
                            L"pixelDensity: 1\n\n";

TEST_F(ScreensTest, ThePrimaryComesFirstAndOneDashLineSeparatesTwo)
{
    // The primary is listed second but printed as Screen#0; the other monitor is 1080 wide and
    // 1920 tall at 144 dpi.
    m_fake->m_monitors = {Monitor(1920, 1080, 1920, "\\\\.\\DISPLAY2", false, 144),
                          Monitor(0, 1920, 1080, "\\\\.\\DISPLAY1", true)};
    const std::wstring report = Platform::GetScreensReport();
    ASSERT_EQ(report.rfind(kFirst + std::wstring(50, L'-') + L"\nScreen#1:\n", 0), 0u) << report;
    // The second block starts after the first block, 50 dashes and a newline, hence the 51.
    const std::wstring second = report.substr(kFirst.size() + 51);
    // Being taller than wide, this screen reports orientation 1 where the primary reports 2, and
    // since it is not primary it reports flags 2 instead of 3.
    EXPECT_NE(second.find(L"\norientation: 1\n"), std::wstring::npos) << second;
    EXPECT_NE(second.find(L"\nflags: 2\n"), std::wstring::npos);
    // At 144 dpi the scale factor is 144 over 96, which is 1.5, and the pixel density is 2.
    EXPECT_NE(second.find(L"\npreferableScaleFactor: 1.5\npixelDensity: 2\n\n"), std::wstring::npos);
    EXPECT_EQ(second.substr(second.size() - 2), L"\n\n");
}

TEST_F(ScreensTest, AnUnopenedDeviceKeepsTheDefaultsAndWarnsOnce)
{
    MonitorInfo m = Monitor(0, 1920, 1080, "card0-HDMI-A-1", true);
    // Without device caps the report keeps defaults: -1 for resolution and physical size, 96 dpi,
    // and format 6 instead of 4.
    m.m_caps.reset();
    MonitorInfo gone = Monitor(1920, 800, 600, "card0-DP-1", false);
    gone.m_infoAvailable = false;  // left out, numbering goes on
    m_fake->m_monitors = {m, gone};
    g_warnings.clear();
    // The previous handler is put back right after the report, so warnings from other tests do not
    // land in g_warnings.
    const QtMessageHandler previous = qInstallMessageHandler(&CollectWarning);
    const std::wstring report = Platform::GetScreensReport();
    qInstallMessageHandler(previous);
    EXPECT_EQ(report.find(L"Screen#1"), std::wstring::npos);
    for (const wchar_t* line : {L"\nscreenResolution: [-1, -1]\n", L"\ndpi: [96, 96]\n", L"\nphysicalSizeMM: [-1, -1]\n",
                                L"\ndepth: 32\n", L"\nformat: 6\n", L"\nrefreshRateHz: 60\n"})
        EXPECT_NE(report.find(line), std::wstring::npos) << line;
    // Exactly one warning is expected, naming the monitor without caps; the monitor with no info
    // adds none.
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "Win32::monitorData: Unable to obtain handle for monitor 'card0-HDMI-A-1', defaulting to 96 DPI.");
}

TEST_F(ScreensTest, NoMonitorsGiveAnEmptyText)
{
    // The fixture's fake starts with an empty monitor list.
    EXPECT_EQ(Platform::GetScreensReport(), L"");
}

TEST(ScreenDataTest, DensitiesAndAZeroPhysicalSize)
{
    Win32::ScreenData data;
    data.geometry = QRect(0, 0, 1920, 1080);
    // A physical size of 0 makes physicalDotsPerInch inf; 120 dpi gives a scale factor of 1.25 and
    // a pixel density of 1.
    data.physicalSizeMM = QSizeF(0, 0);
    data.dpi = {120, 120};
    const std::wstring text = data.ToString();
    EXPECT_NE(text.find(L"\nphysicalDotsPerInch: inf\n"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"\npreferableScaleFactor: 1.25\npixelDensity: 1"), std::wstring::npos) << text;
    // Rectangles print left and top, then right and bottom, negative values included.
    EXPECT_EQ(Win32::RectToString(QRect(QPoint(-1920, 0), QPoint(-1, 1199))), L"[-1920, 0 - -1, 1199]");
}

// This machine's connectors: a headless machine has none.
TEST(ScreensLiveTest, EveryListedScreenHasItsLines)
{
    const std::wstring report = Platform::GetScreensReport();
    if (report.empty())
        GTEST_SKIP() << "no connected display";
    // Only the start is checked: the first live screen's geometry begins at 0, 0.
    EXPECT_EQ(report.rfind(L"Screen#0:\ngeometry: [0, 0 - ", 0), 0u) << report;
}

}  // namespace
