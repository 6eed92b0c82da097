// The JSON node tree over arbitrary text: a tree or Utils::JsonNode::Error, never a crash or a
// hang; every node of a tree reads back as text without failing.
#include "Utils/JsonNode.h"
#include "Utils/TextEncodings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// ToText writes every node below; the elements of arrays are also reached by index.
void Walk(const Utils::JsonNode& node)
{
    (void)node.ToText();
    if (!node.GetValue().is_array())
        return;
    for (unsigned i = 0; i < node.Size(); ++i)
        Walk(node[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = Utils::Utf8ToUnicode(std::string(reinterpret_cast<const char*>(data), size));
    (void)Utils::JsonNode::ReadValue(text);
    try {
        const Utils::JsonNode root(text);
        Walk(root);
    } catch (const Utils::JsonNode::Error&) {
    }
    return 0;
}
