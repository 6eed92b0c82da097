#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NyLogV2/Log.h"
#include "Utils/IBasicInterface.h"
#include "VxProtocol/CommandId.h"
#include "VxProtocol/Packet.h"

namespace VxProtocol {

class ContextHandler;

// A handler of the packets whose contextToDispatch equals its id. A context other than the
// default one (id 0) registers with its endpoint for its whole life and must not outlive it.
class Context : public Utils::IBasicInterface {
public:
    // Returns true when it took the packet.
    using HandlerFn = std::function<bool(const std::shared_ptr<const Packet>&)>;

    // desc (for log lines) must not be empty, handlerFn must be set.
    Context(ContextHandler& handler, ContextId id, std::string desc, HandlerFn handlerFn);
    ~Context() override;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ContextId Id() const { return m_id; }
    bool IsDefault() const { return m_id.Value() == 0; }
    bool Handle(const std::shared_ptr<const Packet>& packet) const { return m_handlerFn(packet); }
    // "'desc'[id]"
    std::string ToString() const;

private:
    ContextHandler& m_handler;
    const ContextId m_id;
    const std::string m_desc;
    const HandlerFn m_handlerFn;
};

// The registry of an endpoint's contexts: the default context it owns, and the others in
// registration order. One thread; nothing locked.
class ContextHandler {
public:
    virtual ~ContextHandler() = default;
    ContextHandler(const ContextHandler&) = delete;
    ContextHandler& operator=(const ContextHandler&) = delete;

    // Where register and unregister lines go.
    virtual NyLogV2::Log& GetLog() = 0;

    // Called by the constructor and destructor of a non-default context only.
    void RegisterContext(Context* p);
    void UnregisterContext(Context* p);

protected:
    explicit ContextHandler(Context::HandlerFn defaultHandler);

    // The context a packet for id goes to: the last registered of that id, else the default.
    const Context& Select(ContextId id) const;
    const Context& DefaultContext() const { return m_default; }

private:
    std::vector<Context*> m_handlers;
    Context m_default;
};

}  // namespace VxProtocol
