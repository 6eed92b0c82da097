#pragma once

#include <array>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include <QMutex>

#include <boost/shared_ptr.hpp>

#include "NyDsp/RawFrame.h"
#include "NyLogV2/Log.h"
#include "Utils/MsWaveWriter.h"
#include "Utils/Mutexed.h"
#include "iCore/MsgObject.h"

namespace PjsAudioDev {

// What a stream records: no call ("px", the speaker input only), a call without ("c2") or with
// ("cx") echo canceller (all four taps).
enum class RecMode { NoCall = 0, CallNoAec = 1, CallAec = 2 };
// The taps of the processing chain, in file-slot order.
enum class RecOp { SpkInp = 0, SpkOut = 1, MicInp = 2, MicOut = 3 };

// ESS::NoReturnException "No return!" for a mode outside the table.
std::string RecModeToFilePrefix(RecMode mode);

// An owned copy of one frame.
class RecFrame {
public:
    explicit RecFrame(NyDsp::RawFrame<short> frame);
    // Asserts "m_buff != 0".
    NyDsp::RawFrame<short> AsRawFrame() const;

private:
    boost::shared_ptr<std::vector<short>> m_buff;
};

// The wave files of one part of a stream's recording, on the recorder thread. The device thread
// queues copies of frames (PutFrame); the recorder thread appends them to the files. A file that
// cannot be made is reported and its tap records nothing.
class Recorder final : public iCore::MsgObject {
public:
    using FailureFn = std::function<void(const std::string& text)>;

    // onFailure: told why a file could not be made.
    Recorder(iCore::MsgThread& thread, const FailureFn& onFailure, const std::wstring& recFolder, RecMode mode,
             int streamNumber, const std::string& timeText, int part, unsigned clockRate);
    // Writes what is queued, then completes the files ("MicOut" first, "SpkInp" last).
    ~Recorder() override;

    // The slot of a tap; ESS::NoReturnException "No return!" for a tap outside the table.
    static int RecOpToStream(RecOp op);
    // Whether the tap's slot has a file.
    bool HasStream(int slot) const { return m_streams.at(slot) != nullptr; }
    // Device thread: queues a copy of the frame for the slot's file (asserts "pStream != 0").
    void PutFrame(int slot, NyDsp::RawFrame<short> frame);
    // Recorder thread: writes every queued frame.
    void ProcessQueue();

    // The file name of a tap: "i%s_%s_%s_pt%s_%s.wav".
    static std::string FileName(int streamNumber, const std::string& tap, RecMode mode, int part,
                                const std::string& timeText);

private:
    std::array<std::unique_ptr<Utils::MsWaveWriter>, 4> m_streams;
    Utils::Mutexed<std::queue<std::function<void()>>> m_queue;
};

// The recording of one stream: the current part's Recorder, replaced by the next part on each
// echo-canceller restart. Made and destroyed on the recorder thread; Write and Restart come from
// the device thread.
class RecorderHost final : public iCore::MsgObject {
public:
    // On the recorder thread; opens part 0. A folder or file that cannot be made is reported on the
    // log (the first failure of the stream only) and records nothing.
    RecorderHost(iCore::MsgThread& thread, const NyLogV2::Log& log, const std::wstring& folder, RecMode mode,
                 int streamNumber, unsigned clockRate);
    ~RecorderHost() override;

    RecMode Mode() const { return m_mode; }
    // Queues the frame for the tap's file; a tap without a file drops it.
    void Write(RecOp op, NyDsp::RawFrame<short> frame);
    // Closes the current part's files and opens the next part; waits for the recorder thread.
    void Restart();

    // Local time as "yy-MM-dd_hh-mm-ss-zzz".
    static std::string TimeText();

private:
    void ReportFailure(const std::string& text);

    NyLogV2::Log m_log;
    const std::wstring m_folder;
    const RecMode m_mode;
    const int m_streamNumber;
    const std::string m_timeText;
    const unsigned m_clockRate;
    int m_part = 0;
    bool m_folderReady = false;
    bool m_failureReported = false;
    QMutex m_mutex;
    std::unique_ptr<Recorder> m_rec;
};

}  // namespace PjsAudioDev
