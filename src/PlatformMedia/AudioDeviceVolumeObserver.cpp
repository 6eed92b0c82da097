#include "PlatformMedia/AudioDeviceVolumeObserver.h"

#include <exception>

#include "ESS/Assert.h"
#include "PlatformMedia/AudioWorkThread.h"

namespace PlatformMediaImpl {

namespace {

// What the handle owns: the observer, made and deleted on the worker.
class AudioDeviceVolumeObserverWrap final : public Utils::IVirtualDestroy {
public:
    explicit AudioDeviceVolumeObserverWrap(const MakeVolumeObserverFn& make)
    {
        std::exception_ptr error;
        GetAudioWorkThread().ExecSync(
            [&] {
                try {
                    m_observer = make();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Utils::IWorkerThread::kInfinite);
        if (error)
            std::rethrow_exception(error);
        ESS_ASSERT(m_observer);
    }

    ~AudioDeviceVolumeObserverWrap() override
    {
        m_observer->Stop();
        AudioDeviceVolumeObserverImplBase* const pObserver = m_observer.release();
        GetAudioWorkThread().Exec([pObserver] { delete pObserver; });
    }

private:
    std::unique_ptr<AudioDeviceVolumeObserverImplBase> m_observer;
};

}  // namespace

std::shared_ptr<void> MakeVolumeObserver(const MakeVolumeObserverFn& make)
{
    return std::make_shared<AudioDeviceVolumeObserverWrap>(make);
}

}  // namespace PlatformMediaImpl
