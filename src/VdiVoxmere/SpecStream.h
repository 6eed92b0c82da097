#pragma once

#include <memory>
#include <string>

#include "PjShared/PjMediaPort.h"
#include "Utils/SafeRef.h"
#include "VdiVoxmere/MediaTypes.h"
#include "iCore/MsgObject.h"

namespace VdiVoxmere {

// A player or listener of the engine as a named member of the conference. Its port leaves the
// conference before its owner, and with it the port, is destroyed.
class SpecStream final : public IStream {
public:
    // Asserts "p" (an owner).
    SpecStream(const StreamBasicParams& params, std::unique_ptr<iCore::MsgObject> p,
               Utils::SafeRef<PjShared::PjMediaPort> port, PjShared::PjPortConnectionRule rule);
    ~SpecStream() override;

    const std::string& Name() const override { return m_params.m_name; }
    // Raises "GetStream is not implemented for special streams".
    pjmedia_stream* GetStream() override;
    iCore::MsgObject& Owner() const { return *m_owner; }

private:
    StreamBasicParams m_params;
    std::unique_ptr<iCore::MsgObject> m_owner;
    int m_slot = -1;
};

}  // namespace VdiVoxmere
