#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ESS/Exception.h"
#include "PjShared/PjMediaSourceBase.h"

struct mpg123_handle_struct;

namespace Pjsua {

// An MP3 file decoded by libmpg123 into 16-bit samples at the file's rate and channels, 20 ms a
// frame. Used by one player; no lock.
class MpgMediaSource : public PjShared::PjMediaSourceBase {
public:
    // A failure to open, read the format of or scan the file.
    class Mpg123MediaStreamException : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };
    // Told the name of each call.
    class ITracer {
    public:
        virtual ~ITracer() = default;
        virtual void OnCall(const char* name) = 0;
    };

    explicit MpgMediaSource(const std::wstring& path, std::unique_ptr<ITracer> tracer = nullptr);
    ~MpgMediaSource() override;

    // The end comes with the second "done" of the decoder: the first still carries samples.
    NextFrameResult NextFrame(const NyDsp::RawFrame<short>& f) override;
    // Seeks to the whole second of ms; gives ms, or -1 after reporting the error.
    std::int64_t Seek(std::int64_t ms) override;
    std::int64_t Duration() const override;
    PjShared::PjAudioParams AudioParams() const override;

    // Raises "mpg123 error '{}' in {}".
    [[noreturn]] static void ThrowLibError(int code, const std::string& call);

private:
    void Trace(const char* name) const;
    void ReportLibError(int code);

    std::unique_ptr<ITracer> m_tracer;
    mpg123_handle_struct* m_handle = nullptr;
    bool m_ended = false;
    std::int64_t m_duration = 0;
    PjShared::PjAudioParams m_format{0, 0, 16, 0};
};

}  // namespace Pjsua
