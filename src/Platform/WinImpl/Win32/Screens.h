#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace Win32 {

// One monitor as measured.
struct ScreenData {
    QRect geometry;
    QRect availableGeometry;
    QSize screenResolution;
    std::pair<double, double> dpi{96, 96};
    QSizeF physicalSizeMM;
    int depth = 32;
    int format = 6;
    unsigned flags = 2;
    QString name;
    int orientation = 2;
    double refreshRateHz = 60;

    std::wstring ToString() const;
};

// "[left, top - right, bottom]" with the last pixel column and row inside.
std::wstring RectToString(const QRect& rect);

// What the display system tells of one monitor: its rectangles (right and bottom exclusive), its
// device name and, when its device could be opened, the device's figures.
struct MonitorInfo {
    struct DeviceCaps {
        int m_logPixelsX = 96;
        int m_logPixelsY = 96;
        int m_bitsPerPixel = 32;
        int m_horzSizeMm = 0;
        int m_vertSizeMm = 0;
        int m_horzRes = 0;
        int m_vertRes = 0;
        int m_vRefresh = 0;
    };
    bool m_infoAvailable = true;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int m_workLeft = 0, m_workTop = 0, m_workRight = 0, m_workBottom = 0;
    QString m_deviceName;
    bool m_primary = false;
    std::optional<DeviceCaps> m_caps;
};

class IDisplayProvider {
public:
    virtual ~IDisplayProvider() = default;
    // The monitors in the system's enumeration order.
    virtual std::vector<MonitorInfo> Monitors() = 0;
};

// The provider the screens text asks (the machine's display connectors unless a test installed
// another); null restores it.
void SetDisplayProvider(std::shared_ptr<IDisplayProvider> provider);

// Fills the record from the monitor; false when the monitor cannot be described.
bool monitorData(const MonitorInfo& monitor, ScreenData& data);
// "Screen#n:\n" + the record's text + "\n\n" per monitor, the primary first.
std::vector<std::wstring> GetScreens();

}  // namespace Win32

namespace Platform {

// The texts of the screens with a line of 50 dashes between two; empty without monitors.
std::wstring GetScreensReport();

}  // namespace Platform
