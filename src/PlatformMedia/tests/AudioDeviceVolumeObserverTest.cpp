// Volume observers live on the worker "AudioWinThread": made there while the subscriber waits,
// stopped by the thread that releases the handle, deleted there afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "ESS/Throw.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"
#include "PlatformMedia/AudioDeviceVolumeObserver.h"
#include "PlatformMedia/AudioWorkThread.h"
#include "iCore/tests/TestThread.h"

namespace {

using PlatformMediaImpl::AudioDeviceError;
using PlatformMediaImpl::AudioDeviceVolumeObserverImplBase;
using PlatformMediaImpl::GetAudioWorkThread;
using PlatformMediaImpl::MakeVolumeObserver;

// The threads an observer's life ran on.
struct Seen {
    std::mutex mutex;
    std::thread::id made;
    std::thread::id stopped;
    std::thread::id deleted;
    bool stoppedBeforeDeleted = false;
};

class ThreadsObserver final : public AudioDeviceVolumeObserverImplBase {
public:
    explicit ThreadsObserver(Seen& seen) : m_seen(seen)
    {
        std::lock_guard<std::mutex> lock(m_seen.mutex);
        m_seen.made = std::this_thread::get_id();
    }
    ~ThreadsObserver() override
    {
        std::lock_guard<std::mutex> lock(m_seen.mutex);
        m_seen.deleted = std::this_thread::get_id();
        m_seen.stoppedBeforeDeleted = m_seen.stopped != std::thread::id();
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(m_seen.mutex);
        m_seen.stopped = std::this_thread::get_id();
    }

private:
    Seen& m_seen;
};

std::thread::id WorkerId()
{
    std::thread::id id;
    GetAudioWorkThread().ExecSync([&] { id = std::this_thread::get_id(); }, Utils::IWorkerThread::kInfinite);
    return id;
}

TEST(AudioDeviceVolumeObserver, IsMadeAndDeletedOnTheAudioWorkerAndStoppedByTheReleasingThread)
{
    Seen seen;
    iCoreTest::TestThread subscriber("Subscriber");
    std::shared_ptr<void> handle;
    std::thread::id subscriberId;
    subscriber.RunSync([&] {
        subscriberId = std::this_thread::get_id();
        handle = MakeVolumeObserver([&] { return std::make_unique<ThreadsObserver>(seen); });
    });
    ASSERT_TRUE(handle);
    EXPECT_EQ(seen.made, WorkerId());
    EXPECT_NE(seen.made, subscriberId);

    subscriber.RunSync([&] { handle.reset(); });
    GetAudioWorkThread().ExecSync([] {}, Utils::IWorkerThread::kInfinite);  // the deletion was queued before
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.stopped, subscriberId);
    EXPECT_EQ(seen.deleted, WorkerId());
    EXPECT_TRUE(seen.stoppedBeforeDeleted);
}

TEST(AudioDeviceVolumeObserver, AFailedMakingRaisesOnTheSubscribersThread)
{
    std::thread::id raisedOn;
    try {
        MakeVolumeObserver([&]() -> std::unique_ptr<AudioDeviceVolumeObserverImplBase> {
            raisedOn = std::this_thread::get_id();
            ESS_THROW(AudioDeviceError, "Original exception: AudioDeviceError");
        });
        ADD_FAILURE() << "no exception";
    } catch (const AudioDeviceError& e) {
        EXPECT_EQ(e.Message(), L"Original exception: AudioDeviceError");
    }
    EXPECT_EQ(raisedOn, WorkerId());
}

}  // namespace
