#pragma once

#include <cstdint>
#include <string>

#include "NyDsp/RawFrame.h"
#include "PjShared/PjAudioParams.h"
#include "Utils/Notification.h"

namespace PjShared {

// Where a player's samples come from; NextFrame runs on the audio device thread.
class PjMediaSourceBase {
public:
    struct NextFrameResult {
        std::int32_t m_count = 0;  // samples written from the frame's start
        bool m_end = false;        // nothing more will come
    };
    struct ErrorMessage {
        std::wstring m_userText;
        std::wstring m_detail;
    };

    PjMediaSourceBase() = default;
    virtual ~PjMediaSourceBase() = default;
    PjMediaSourceBase(const PjMediaSourceBase&) = delete;
    PjMediaSourceBase& operator=(const PjMediaSourceBase&) = delete;

    virtual NextFrameResult NextFrame(const NyDsp::RawFrame<short>& f) = 0;
    // The position reached in ms, or -1. The base asserts "Unsupported", as do the two below.
    virtual std::int64_t Seek(std::int64_t ms);
    virtual std::int64_t Duration() const;
    virtual PjAudioParams AudioParams() const;

    Utils::Notification<const ErrorMessage&>& Errors() { return m_errors; }

protected:
    void ReportError(const ErrorMessage& message) { m_errors.Notify(message); }

private:
    Utils::Notification<const ErrorMessage&> m_errors;
};

}  // namespace PjShared
