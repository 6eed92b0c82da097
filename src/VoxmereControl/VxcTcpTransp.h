#pragma once

#include <cstdint>
#include <memory>

#include "NyNet/HostAddr.h"
#include "VoxmereControl/IVxcTransp.h"

namespace NyLogV2 {
class Log;
}

namespace VoxmereControl {

// The engine-facing server transport.
class IVxcServerTransp : public IVxcTransp {
public:
    // From now on a connection is taken only from process pid: the engine its owner started.
    virtual void AcceptOnlyProcess(std::int64_t pid) = 0;
};

// The plug-in's end of the engine's control connection: a TCP server on 127.0.0.1 (the engine's
// only address; no other host may take the one engine slot) at port (0: the system chooses),
// holding one accepted connection at a time, carried by TranspTcp; further connections are
// closed at once. Only a connection made by a process of the plug-in's own user is taken (and,
// once named, only one of the engine's process): any other is closed with a Warning naming its
// user, and the server goes on listening. Neither an extra connection, nor a refused one, nor a
// held one once it is lost uses up one of the server's accepts. A failed listen or a fatal accept error is reported as FatalError
// in a later message (the server socket retries a transient one itself). When listening
// succeeded, boundAddr (if given) receives the listening address.
// Call on a message thread; the transport lives there.
std::unique_ptr<IVxcServerTransp> CreateTcpServerTransp(const NyLogV2::Log& parentLog, int port,
                                                        IVxcTranspEvents* events, NyNet::HostAddr* boundAddr);

}  // namespace VoxmereControl
