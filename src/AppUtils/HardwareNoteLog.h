#pragma once

namespace AppUtils {

// While it lives, the hardware report's notes of expected absences (a machine without sound
// cards) are Info lines on the log node "Hardware". One at a time.
class HardwareNoteLog final {
public:
    HardwareNoteLog();
    ~HardwareNoteLog();
    HardwareNoteLog(const HardwareNoteLog&) = delete;
    HardwareNoteLog& operator=(const HardwareNoteLog&) = delete;
};

}  // namespace AppUtils
