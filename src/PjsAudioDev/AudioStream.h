#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/function.hpp>
#include <pjmedia-audiodev/audiodev_imp.h>

#include "ESS/Exception.h"
#include "NyDsp/RawFrame.h"
#include "NyLogV2/Log.h"
#include "Platform/Base/ThreadId.h"
#include "PjsAudioDev/Api/IAec.h"
#include "PjsAudioDev/Api/IMicLevel.h"
#include "PjsAudioDev/Api/INoiseCancellation.h"
#include "PjsAudioDev/PjDrvCtrlProfile.h"
#include "PjsAudioDev/Recorder.h"
#include "PjsAudioDev/StreamFlowStat.h"
#include "Utils/SingleUsage.h"
#include "iCore/ThreadRunnerHost.h"

namespace PjsAudioDev {

class FactoryDriver;

// A stream the media library opens on the engine's driver: it opens the real device through the
// real driver with callbacks of its own and runs the capture and playback chain in them
// (OnCapture, OnPlayback). Made, operated and destroyed on the engine thread; the callbacks run
// on the real stream's device thread.
struct AudioStreamOps;

class AudioStream : public pjmedia_aud_stream {
public:
    struct ErrData {
        int code = 0;
        std::string text;
    };
    // Why the stream could not be made: the driver's codes 170001..170004 or the library's.
    class Err : public ESS::BaseExceptionT<ErrData> {
    public:
        using ESS::BaseExceptionT<ErrData>::BaseExceptionT;
    };

    AudioStream(FactoryDriver& driver, const NyLogV2::Log& log, pjmedia_aud_dev_factory& origFactory,
                const pjmedia_aud_param& param, pjmedia_aud_rec_cb recCb, pjmedia_aud_play_cb playCb,
                void* userData);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // The library's stream pointer, or a callback's user data, as the stream; asserts that it is
    // one of the driver's streams.
    static AudioStream& Cast(void* s);
    // The operation table the driver installs.
    static pjmedia_aud_stream_op& Operations();

    // The chain: capture first through mute, level, canceller and suppressor, then the library;
    // playback first from the library, then into the canceller as its reference.
    pj_status_t OnCapture(pjmedia_frame* frame);
    pj_status_t OnPlayback(pjmedia_frame* frame);

private:
    friend struct AudioStreamOps;

    class InstaMute {
    public:
        InstaMute(AudioStream& owner, bool muted) : m_owner(owner), m_muted(muted) {}
        void ProcessFrame(NyDsp::RawFrame<short> frame);

    private:
        AudioStream& m_owner;
        bool m_muted;
        int m_counter = 0;
    };
    // Around one canceller call: a restart of the canceller starts a new part of the recording.
    class AecResetWatch {
    public:
        explicit AecResetWatch(AudioStream& stream);
        ~AecResetWatch();

    private:
        AudioStream& m_stream;
        const int m_resetCount;
    };

    void ChooseAec(const pjmedia_aud_param& param);
    void StartRecorder(const DrvProfile::Ptr& profile, unsigned clockRate);
    void OpenOrigStream(pjmedia_aud_dev_factory& origFactory, bool& hasCapture);
    pjmedia_aud_stream_op& OrigOp() const;
    DrvProfile::Ptr Profile() const;
    void CorrectMicGain(int delta, int minLevel);

    pj_status_t GetParam(pjmedia_aud_param* param);
    pj_status_t GetCap(pjmedia_aud_dev_cap cap, void* value);
    pj_status_t SetCap(pjmedia_aud_dev_cap cap, const void* value);
    pj_status_t Start();
    pj_status_t Stop();
    pj_status_t Destroy();
    void WaitWorkThread(int timeoutMs);

    bool Refuse();
    void NoteWorkThread();
    NyDsp::RawFrame<short> ProcessFrameProlog(pjmedia_frame* frame, bool capture);
    static NyDsp::RawFrame<short> ToRawFrame(pjmedia_frame* frame);
    StreamFlowStatImpl& PlaybackStat() { return *m_flowStats[0]; }
    StreamFlowStatImpl& CaptureStat() { return *m_flowStats[1]; }

    FactoryDriver& m_driver;
    NyLogV2::Log m_log;
    pjmedia_aud_stream* m_pOrigStream = nullptr;
    bool m_origDestroyed = false;
    pjmedia_aud_param m_param{};
    boost::function<void()> m_fnMicIssue;
    bool m_micLevelActive = false;
    pjmedia_aud_rec_cb m_recCb;
    pjmedia_aud_play_cb m_playCb;
    void* m_userData;
    std::unique_ptr<IAec> m_aec;
    std::unique_ptr<INoiseCancellation> m_nc;
    Utils::SingleUsage m_captureUsage;
    Utils::SingleUsage m_playbackUsage;
    std::atomic<int> m_started{0};
    std::mutex m_workThreadMutex;
    std::atomic<int> m_workThreadKnown{0};
    std::optional<Platform::ThreadId> m_workThreadId;
    std::atomic<int> m_callbackRefused{0};
    std::unique_ptr<StreamFlowStatImpl> m_flowStats[2];
    std::unique_ptr<StreamsDiffLog> m_diffLog;
    bool m_synced = false;
    // The call recorder, when the profile asks for wave dumps; its host lives on the driver's
    // recorder thread.
    std::unique_ptr<iCore::IMsgProxyObj<RecorderHost>> m_recorder;
    int m_micIssueLimit = 0;
    std::unique_ptr<IMicLevel> m_micLevel;
    std::unique_ptr<InstaMute> m_instaMute;
};

}  // namespace PjsAudioDev
