#include "AppUtils/HardwareNoteLog.h"

#include "AppUtils/internal/StartLogNodes.h"
#include "NyLogV2/StandardTags.h"
#include "Platform/WinImpl/Win32/Hardware.h"

namespace AppUtils {

HardwareNoteLog::HardwareNoteLog()
{
    Win32::SetHardwareNoticeSink(
        [](const std::wstring& text) { detail::HardwareLogNode().Add(NyLogV2::TagInfo, text.c_str()); });
}

HardwareNoteLog::~HardwareNoteLog() { Win32::SetHardwareNoticeSink({}); }

}  // namespace AppUtils
