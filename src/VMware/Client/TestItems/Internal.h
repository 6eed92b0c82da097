#pragma once

#include <string>

#include "AppUtils/KelbryAppMode.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/StandardTags.h"
#include "iCore/MsgObject.h"

namespace VMware::Client::TestItems {

// Configuration and logging from "config.ini" beside the program, in the given running mode.
void AppSetUp(AppUtils::KelbryAppMode mode);

// Ends a test object's thread after delayMs (at once for 0 or less), writing text to its log first.
template <class TObject>
void ExitThreadAfter(TObject& object, const std::wstring& text, int delayMs)
{
    object.PostLambda([&object, text, delayMs] {
        auto stop = [&object, text] {
            object.m_log.Add(NyLogV2::TagInfo, text.c_str());
            object.getMsgThread().Stop();
        };
        if (delayMs > 0)
            object.RunDelayed(stop, delayMs, false);
        else
            stop();
    });
}

}  // namespace VMware::Client::TestItems
