#pragma once

#include <string>

namespace NyNet {

// An address given as the text "host:port", split at the first ':' (the port is the decimal text
// after it). Without ':' the whole text is the port and the host is defaultHost; an empty
// defaultHost then raises ESS::Exception "Default IP is empty for <text>". A port text that is not
// an int raises BadLexicalCast. The host is taken as it is; HostAddr checks the pair.
struct Addr {
    Addr(const std::string& text, std::string defaultHost);

    std::string host;
    int port = 0;
};

}  // namespace NyNet
