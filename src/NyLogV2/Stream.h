#pragma once

#include "NyLogV2/Log.h"
#include "NyLogV2/Tag.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace NyLogV2 {

// Collects one record stream-style and adds it when the last copy goes:
//     NyLogV2::Stream(m_log, NyLogV2::TagInfo) << "peer " << name;
// For a level the node does not let through at construction it allocates nothing and ignores
// every input. The node must outlive the stream.
class Stream {
public:
    class Body {
    public:
        using Sink = std::function<void(const std::wstring&)>;
        // Asserts "fn".
        explicit Body(Sink fn);
        ~Body();
        Body(const Body&) = delete;
        Body& operator=(const Body&) = delete;

        std::wostringstream& Text() { return m_text; }

    private:
        Sink m_sink;
        std::wostringstream m_text;
    };

    Stream(const Log& log, const Tag& tag);

    // Asserts "p != 0".
    Stream& operator<<(const char* p);
    Stream& operator<<(const wchar_t* p);
    Stream& operator<<(const std::string& text);

private:
    std::shared_ptr<Body> m_body;
};

}  // namespace NyLogV2
