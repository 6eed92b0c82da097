#include "NyNet/Addr.h"

#include <utility>

#include "ESS/Throw.h"
#include "Utils/LexicalCast.h"

namespace NyNet {

Addr::Addr(const std::string& text, std::string defaultHost)
{
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        port = LexicalCastImpl<int>(text.substr(colon + 1));
        return;
    }
    if (defaultHost.empty())
        ESS_THROW_MSG("Default IP is empty for " + text);
    host = std::move(defaultHost);
    port = LexicalCastImpl<int>(text);
}

}  // namespace NyNet
