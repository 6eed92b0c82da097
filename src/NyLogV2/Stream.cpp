#include "NyLogV2/Stream.h"

#include "ESS/Assert.h"
#include "ESS/ToWide.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/internal/LogImpl.h"
#include "Utils/SafeRef.h"

namespace NyLogV2 {

Stream::Body::Body(Sink fn) : m_sink(std::move(fn))
{
    ESS_ASSERT(m_sink);
}

Stream::Body::~Body()
{
    m_sink(m_text.str());
}

Stream::Stream(const Log& log, const Tag& tag)
{
    log.AssertAlive();
    const std::shared_ptr<Log::Impl>& body = log.Body();
    if (!body->Active(tag.GetLevel())) {
        return;
    }
    tag.Name(body->Root().Mutex());
    Utils::SafeRef<Log::Impl> node(body.get());
    auto tagCopy = std::make_shared<const Tag>(tag);
    m_body = std::make_shared<Body>([node, tagCopy](const std::wstring& text) { node->Put(*tagCopy, text, false); });
}

Stream& Stream::operator<<(const char* p)
{
    ESS_ASSERT(p != 0);
    if (m_body) {
        m_body->Text() << ESS::ToWide(p);
    }
    return *this;
}

Stream& Stream::operator<<(const wchar_t* p)
{
    ESS_ASSERT(p != 0);
    if (m_body) {
        m_body->Text() << p;
    }
    return *this;
}

Stream& Stream::operator<<(const std::string& text)
{
    if (m_body) {
        m_body->Text() << ESS::ToWide(text);
    }
    return *this;
}

}  // namespace NyLogV2
