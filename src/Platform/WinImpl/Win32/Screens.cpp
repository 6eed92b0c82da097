#include "Platform/WinImpl/Win32/Screens.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include <QtGlobal>

#include "Utils/StringUtils.h"

namespace Win32 {

namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The display connectors of the device tree: a connected one with a mode is a monitor, laid out
// left to right, the first one primary. Its size and refresh rate come from its EDID; without a
// readable EDID its device counts as not opened.
class LiveDisplayProvider : public IDisplayProvider {
public:
    std::vector<MonitorInfo> Monitors() override
    {
        std::vector<std::filesystem::path> connectors;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
            const std::string name = entry.path().filename().string();
            if (Utils::StartsWith(name, "card") && name.find('-') != std::string::npos)
                connectors.push_back(entry.path());
        }
        std::sort(connectors.begin(), connectors.end());
        std::vector<MonitorInfo> monitors;
        int left = 0;
        for (const std::filesystem::path& connector : connectors) {
            if (!Utils::StartsWith(ReadAll(connector / "status"), "connected"))
                continue;
            std::istringstream modes(ReadAll(connector / "modes"));
            std::string mode;
            int width = 0;
            int height = 0;
            if (!std::getline(modes, mode) || std::sscanf(mode.c_str(), "%dx%d", &width, &height) != 2)
                continue;
            MonitorInfo m;
            m.m_left = m.m_workLeft = left;
            m.m_right = m.m_workRight = left + width;
            m.m_bottom = m.m_workBottom = height;
            m.m_deviceName = QString::fromStdString(connector.filename().string());
            m.m_primary = monitors.empty();
            const std::string edid = ReadAll(connector / "edid");
            if (edid.size() >= 128) {
                const auto* e = reinterpret_cast<const std::uint8_t*>(edid.data());
                MonitorInfo::DeviceCaps caps;
                caps.m_horzRes = width;
                caps.m_vertRes = height;
                // The first detailed timing: pixel clock, active and blanking pixels, size in mm.
                const std::uint8_t* d = e + 54;
                const unsigned clock = d[0] | (d[1] << 8);
                if (clock != 0) {
                    const unsigned hActive = d[2] | ((d[4] & 0xF0) << 4);
                    const unsigned hBlank = d[3] | ((d[4] & 0x0F) << 8);
                    const unsigned vActive = d[5] | ((d[7] & 0xF0) << 4);
                    const unsigned vBlank = d[6] | ((d[7] & 0x0F) << 8);
                    caps.m_horzSizeMm = d[12] | ((d[14] & 0xF0) << 4);
                    caps.m_vertSizeMm = d[13] | ((d[14] & 0x0F) << 8);
                    const double total = static_cast<double>(hActive + hBlank) * (vActive + vBlank);
                    if (total > 0)
                        caps.m_vRefresh = static_cast<int>(std::lround(clock * 10000.0 / total));
                } else {
                    caps.m_horzSizeMm = e[21] * 10;
                    caps.m_vertSizeMm = e[22] * 10;
                }
                m.m_caps = caps;
            }
            monitors.push_back(m);
            left += width;
        }
        return monitors;
    }
};

std::mutex g_providerMutex;
std::shared_ptr<IDisplayProvider> g_provider;

std::shared_ptr<IDisplayProvider> Provider()
{
    std::lock_guard<std::mutex> lock(g_providerMutex);
    if (!g_provider)
        g_provider = std::make_shared<LiveDisplayProvider>();
    return g_provider;
}

QRect FromEdges(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace

void SetDisplayProvider(std::shared_ptr<IDisplayProvider> provider)
{
    std::lock_guard<std::mutex> lock(g_providerMutex);
    g_provider = std::move(provider);
}

std::wstring RectToString(const QRect& rect)
{
    std::wostringstream out;
    out << L"[" << rect.left() << L", " << rect.top() << L" - " << rect.right() << L", " << rect.bottom() << L"]";
    return out.str();
}

std::wstring ScreenData::ToString() const
{
    std::wostringstream out;
    out << L"geometry: " << RectToString(geometry) << L"\n";
    out << L"screenResolution: [" << screenResolution.width() << L", " << screenResolution.height() << L"]\n";
    out << L"availableGeometry: " << RectToString(availableGeometry) << L"\n";
    out << L"dpi: [" << dpi.first << L", " << dpi.second << L"]\n";
    out << L"physicalSizeMM: [" << physicalSizeMM.width() << L", " << physicalSizeMM.height() << L"]\n";
    out << L"depth: " << depth << L"\n";
    out << L"format: " << format << L"\n";
    out << L"flags: " << flags << L"\n";
    out << L"name: " << name.toStdWString() << L"\n";
    out << L"orientation: " << orientation << L"\n";
    out << L"refreshRateHz: " << refreshRateHz << L"\n";
    out << L"physicalDotsPerInch: "
        << (geometry.width() / physicalSizeMM.width() + geometry.height() / physicalSizeMM.height()) * 12.7 << L"\n";
    const double logical = (dpi.first + dpi.second) * 0.5;
    out << L"logicalDotsPerInch: " << logical << L"\n";
    out << L"preferableScaleFactor: " << logical / 96 << L"\n";
    out << L"pixelDensity: " << std::floor(logical / 96 + 0.5);
    return out.str();
}

bool monitorData(const MonitorInfo& monitor, ScreenData& data)
{
    if (!monitor.m_infoAvailable)
        return false;
    data.geometry = FromEdges(monitor.m_left, monitor.m_top, monitor.m_right, monitor.m_bottom);
    data.availableGeometry = FromEdges(monitor.m_workLeft, monitor.m_workTop, monitor.m_workRight, monitor.m_workBottom);
    data.name = monitor.m_deviceName;
    if (data.name == QStringLiteral("WinDisc")) {
        data.flags |= 4;
    } else if (!monitor.m_caps) {
        qWarning("%s: Unable to obtain handle for monitor '%s', defaulting to %g DPI.", "Win32::monitorData",
                 data.name.toLocal8Bit().constData(), data.dpi.first);
    } else {
        // No effective-DPI library here: the device's own figures.
        const MonitorInfo::DeviceCaps& caps = *monitor.m_caps;
        data.dpi = {static_cast<double>(caps.m_logPixelsX), static_cast<double>(caps.m_logPixelsY)};
        data.depth = caps.m_bitsPerPixel;
        data.format = data.depth == 16 ? 7 : 4;
        data.physicalSizeMM = QSizeF(caps.m_horzSizeMm, caps.m_vertSizeMm);
        data.screenResolution = QSize(caps.m_horzRes, caps.m_vertRes);
        if (caps.m_vRefresh > 1)
            data.refreshRateHz = caps.m_vRefresh;
    }
    data.orientation = data.geometry.width() < data.geometry.height() ? 1 : 2;
    data.flags |= 2;
    if (monitor.m_primary)
        data.flags |= 1;
    return true;
}

std::vector<std::wstring> GetScreens()
{
    std::deque<ScreenData> screens;
    for (const MonitorInfo& monitor : Provider()->Monitors()) {
        ScreenData data;
        if (!monitorData(monitor, data))
            continue;
        if (monitor.m_primary)
            screens.push_front(data);
        else
            screens.push_back(data);
    }
    std::vector<std::wstring> texts;
    for (std::size_t i = 0; i < screens.size(); ++i)
        texts.push_back(L"Screen#" + std::to_wstring(i) + L":\n" + screens[i].ToString() + L"\n\n");
    return texts;
}

}  // namespace Win32

namespace Platform {

std::wstring GetScreensReport()
{
    std::wstring text;
    for (const std::wstring& screen : Win32::GetScreens()) {
        if (!text.empty())
            text += std::wstring(50, L'-') + L"\n";
        text += screen;
    }
    return text;
}

}  // namespace Platform
