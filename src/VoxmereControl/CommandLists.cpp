#include "VoxmereControl/CommandLists.h"

#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"

namespace VoxmereControl {

// Only appending keeps the command ids of the peer's build.
RequestList::RequestList() : CommandList(/*isRequest=*/true)
{
    Add<StreamStartData>(false);
    Add<StreamStopData>(false);
    Add<GlobalState>(false);
    Add<DtmfData>(false);
    Add<DtmfPlayer>(false);
    Add<DtmfDetector>(false);
    Add<SetAudioDeviceRequest>(false);
    Add<SetSpkDigitalLevel>(false);
    Add<SetMicDigitalLevel>(false);
    Add<DevVolume>(false);
    Add<MicLevelTrackingEnable>(false);
    Add<AgcCtrl>(false);
    Add<TestAudioDev>(false);
    Add<SpkMp3Binary>(false);
}

RespList::RespList() : CommandList(/*isRequest=*/false)
{
    Add<Error>(false);
    Add<ClientInfo>(false);
    Add<ClientEvent>(false);
    Add<AudioDeviceListUpdate>(false);
    Add<DevVolume>(false);
    Add<MicLevelTracking>(true);
}

}  // namespace VoxmereControl
