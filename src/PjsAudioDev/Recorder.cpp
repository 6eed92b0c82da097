#include "PjsAudioDev/Recorder.h"

#include <filesystem>
#include <system_error>

#include <QDateTime>
#include <QMutexLocker>
#include <QString>

#include <fmt/format.h>

#include "ESS/Assert.h"
#include "ESS/NoReturnException.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgSimple.h"
#include "iCore/MsgThreadFn.h"

namespace PjsAudioDev {

namespace {

const char* const kTapNames[4] = {"SpkInp", "SpkOut", "MicInp", "MicOut"};

}  // namespace

std::string RecModeToFilePrefix(RecMode mode)
{
    switch (mode) {
    case RecMode::NoCall: return "px";
    case RecMode::CallNoAec: return "c2";
    case RecMode::CallAec: return "cx";
    }
    ESS_NO_RETURN();
}

RecFrame::RecFrame(NyDsp::RawFrame<short> frame)
    : m_buff(boost::make_shared<std::vector<short>>(frame.m_data, frame.m_data + frame.m_count))
{
}

NyDsp::RawFrame<short> RecFrame::AsRawFrame() const
{
    ESS_ASSERT(m_buff != 0);
    return NyDsp::RawFrame<short>(m_buff->data(), static_cast<unsigned>(m_buff->size()));
}

Recorder::Recorder(iCore::MsgThread& thread, const FailureFn& onFailure, const std::wstring& recFolder, RecMode mode,
                   int streamNumber, const std::string& timeText, int part, unsigned clockRate)
    : iCore::MsgObject(thread, OwnedByCreator)
{
    const std::string prefix = RecModeToFilePrefix(mode);
    for (int slot = 0; slot < 4; ++slot) {
        if (mode == RecMode::NoCall && slot != RecOpToStream(RecOp::SpkInp))
            continue;
        const std::filesystem::path path =
            std::filesystem::path(recFolder) / FileName(streamNumber, kTapNames[slot], mode, part, timeText);
        try {
            m_streams[slot] = std::make_unique<Utils::MsWaveWriter>(QString::fromStdWString(path.wstring()),
                                                                    Utils::MsWaveBase::CodecFormat::Pcm, 1,
                                                                    static_cast<int>(clockRate));
        } catch (const Utils::MsWaveBase::MsWaveException& e) {
            // A diagnostic aid must not end the call: the tap records nothing.
            onFailure(fmt::format("Can't record {}: {}", path.string(), e.what()));
        }
    }
}

Recorder::~Recorder()
{
    ProcessQueue();
    for (int slot = 3; slot >= 0; --slot)
        m_streams[slot].reset();
}

int Recorder::RecOpToStream(RecOp op)
{
    switch (op) {
    case RecOp::SpkInp: return 0;
    case RecOp::SpkOut: return 1;
    case RecOp::MicInp: return 2;
    case RecOp::MicOut: return 3;
    }
    ESS_NO_RETURN();
}

void Recorder::PutFrame(int slot, NyDsp::RawFrame<short> frame)
{
    Utils::MsWaveWriter* pStream = m_streams.at(slot).get();
    ESS_ASSERT(pStream != 0);
    RecFrame copy(frame);
    m_queue.Lock()->push([pStream, copy] {
        const NyDsp::RawFrame<short> raw = copy.AsRawFrame();
        for (unsigned i = 0; i < raw.m_count; ++i)
            pStream->Add(raw.m_data[i]);
    });
    Post(std::make_unique<iCore::MsgSimple<Recorder>>(this, &Recorder::ProcessQueue));
}

void Recorder::ProcessQueue()
{
    CheckContext();
    auto queue = m_queue.Lock();
    while (!queue->empty()) {
        queue->front()();
        queue->pop();
    }
}

std::string Recorder::FileName(int streamNumber, const std::string& tap, RecMode mode, int part,
                               const std::string& timeText)
{
    return fmt::format("i{}_{}_{}_pt{}_{}.wav", Utils::PadLeft(std::to_string(streamNumber), 2, '0'), tap,
                       RecModeToFilePrefix(mode), part, timeText);
}

RecorderHost::RecorderHost(iCore::MsgThread& thread, const NyLogV2::Log& log, const std::wstring& folder,
                           RecMode mode, int streamNumber, unsigned clockRate)
    : iCore::MsgObject(thread, OwnedByCreator),
      m_log(log, "Recorder"),
      m_folder(folder),
      m_mode(mode),
      m_streamNumber(streamNumber),
      m_timeText(TimeText()),
      m_clockRate(clockRate)
{
    RecModeToFilePrefix(mode);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    m_folderReady = std::filesystem::is_directory(std::filesystem::path(folder), error);
    if (!m_folderReady) {
        // A diagnostic aid must not end the call: nothing is recorded.
        ReportFailure(fmt::format("Can't make the wave folder {}: {}", std::filesystem::path(folder).string(),
                                  error.message()));
    }
    Restart();
}

RecorderHost::~RecorderHost()
{
    CheckContext();
    m_rec.reset();
}

void RecorderHost::Write(RecOp op, NyDsp::RawFrame<short> frame)
{
    QMutexLocker lock(&m_mutex);
    const int slot = Recorder::RecOpToStream(op);
    if (m_rec && m_rec->HasStream(slot))
        m_rec->PutFrame(slot, frame);
}

void RecorderHost::Restart()
{
    QMutexLocker lock(&m_mutex);
    iCore::MsgThreadFnBlocked(getMsgThread(), [this] {
        m_rec.reset();
        if (m_folderReady) {
            const Recorder::FailureFn onFailure = [this](const std::string& text) { ReportFailure(text); };
            m_rec = std::make_unique<Recorder>(getMsgThread(), onFailure, m_folder, m_mode, m_streamNumber, m_timeText,
                                               m_part, m_clockRate);
        }
        ++m_part;
    });
}

void RecorderHost::ReportFailure(const std::string& text)
{
    if (!m_failureReported)
        m_log.Add(NyLogV2::TagError, text.c_str());
    m_failureReported = true;
}

std::string RecorderHost::TimeText()
{
    return QDateTime::currentDateTime().toString("yy-MM-dd_hh-mm-ss-zzz").toStdString();
}

}  // namespace PjsAudioDev
