#include "Utils/JsonNode.h"

#include <fmt/format.h>

#include <stdexcept>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Platform/Base/TypeName.h"
#include "Utils/LexicalCast.h"
#include "Utils/TextEncodings.h"

namespace Utils {

namespace {

const wchar_t kRootName[] = L"_ROOT_";

// The tree and the value copies are built recursively; deeper documents are refused instead of
// exhausting the stack.
constexpr int kMaxDepth = 512;

[[noreturn]] void Raise(const std::string& narrowMessage)
{
    ESS::DoThrow(JsonNode::Error(LocaleStringToUnicode(narrowMessage), ESS_HERE));
}

std::string Narrow(const std::wstring& text)
{
    return UnicodeToUtf8(text);
}

// The text after nlohmann's own "...line L, column C: " prefix.
std::string ParseReason(const std::string& what)
{
    const auto column = what.find("column ");
    if (column != std::string::npos) {
        const auto colon = what.find(": ", column);
        if (colon != std::string::npos)
            return what.substr(colon + 2);
    }
    const auto bracket = what.find("] ");
    return bracket != std::string::npos ? what.substr(bracket + 2) : what;
}

// Character index in the decoded text of the 1-based byte position in its UTF-8 form.
std::size_t CharIndexOfByte(const std::string& utf8, std::size_t bytePosition)
{
    const std::size_t bytes = std::min(bytePosition == 0 ? 0 : bytePosition - 1, utf8.size());
    std::size_t chars = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            ++chars;
    }
    return chars;
}

std::wstring EscapeString(const std::wstring& s)
{
    std::wstring out;
    for (wchar_t c : s) {
        if (c == L'\\')
            out += L"\\\\";
        else
            out += c;
    }
    std::wstring escaped;
    for (wchar_t c : out) {
        switch (c) {
        case L'\r': escaped += L"\\r"; break;
        case L'\n': escaped += L"\\n"; break;
        case L'\t': escaped += L"\\t"; break;
        case L'"': escaped += L"\\\""; break;
        case L'\b': escaped += L"\\b"; break;
        case L'\f': escaped += L"\\f"; break;
        default: escaped += c; break;
        }
    }
    return L"\"" + escaped + L"\"";
}

}  // namespace

namespace detail {

std::pair<unsigned, unsigned> JsonTextPosition(const std::wstring& text, std::size_t pos)
{
    unsigned line = 1;
    unsigned column = 1;
    const std::size_t end = std::min(pos, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        const wchar_t c = text[i];
        if (c == L'\n') {
            // The LF of a CR LF pair ends the line the CR already ended.
            if (i == 0 || text[i - 1] != L'\r')
                ++line;
            column = 1;
        } else if (c == L'\r') {
            ++line;
            column = 1;
        } else if (c == L'\t') {
            column += 4 - (column - 1) % 4;
        } else {
            ++column;
        }
    }
    return {line, column};
}

}  // namespace detail

JsonNode::JsonNode(const std::wstring& text) : m_name(kRootName), m_value(std::make_shared<Value>())
{
    const std::string utf8 = UnicodeToUtf8(text);
    try {
        const Value::parser_callback_t limitDepth = [](int depth, Value::parse_event_t event, Value&) {
            if ((event == Value::parse_event_t::object_start || event == Value::parse_event_t::array_start) &&
                depth >= kMaxDepth)
                throw std::runtime_error(fmt::format("nesting deeper than {} levels", kMaxDepth));
            return true;
        };
        *m_value = Value::parse(utf8, limitDepth, /*allow_exceptions=*/true, /*ignore_comments=*/true);
    } catch (const Value::parse_error& e) {
        const auto [line, column] = detail::JsonTextPosition(text, CharIndexOfByte(utf8, e.byte));
        Raise(fmt::format("JSON format is incorrect: {}; Line = {}; Column = {}", ParseReason(e.what()), line, column));
    } catch (const ESS::BaseException&) {
        throw;
    } catch (const std::exception& e) {
        Raise(std::string("JSON format is incorrect: ") + e.what());
    }
    if (!m_value->is_object() && !m_value->is_array())
        Raise("JSON data is incorrect: root element is not an object and is not an array.");
    BuildChildren(*m_value);
}

JsonNode::JsonNode(const std::wstring& name, const Value& value) : m_name(name), m_value(std::make_shared<Value>(value))
{
}

bool JsonNode::ReadValue(const std::wstring& text)
{
    try {
        return Value::accept(UnicodeToUtf8(text), /*ignore_comments=*/true);
    } catch (const std::exception&) {
        return false;
    }
}

void JsonNode::BuildChildren(const Value& value)
{
    if (!value.is_object() && !value.is_array())
        return;
    m_children.reserve(value.size());
    std::size_t index = 0;
    for (auto it = value.begin(); it != value.end(); ++it, ++index) {
        const std::wstring name = value.is_object()
                                      ? Utf8ToUnicode(it.key())
                                      : m_name + L"[" + std::to_wstring(index) + L"]";
        auto child = std::make_shared<JsonNode>(name, *it);
        m_children.push_back(child);
        child->BuildChildren(*child->m_value);
    }
}

const JsonNode::Value& JsonNode::GetValue() const
{
    ESS_ASSERT(m_value);
    return *m_value;
}

std::shared_ptr<JsonNode> JsonNode::Find(const std::wstring& path) const
{
    const auto dot = path.find(L'.');
    const std::wstring first = path.substr(0, dot);
    for (const std::shared_ptr<JsonNode>& child : m_children) {
        if (child->m_name == first)
            return dot == std::wstring::npos ? child : child->Find(path.substr(dot + 1));
    }
    return {};
}

const JsonNode& JsonNode::operator[](const std::wstring& path) const
{
    const std::shared_ptr<JsonNode> node = Find(path);
    if (!node)
        Raise("Node \"" + Narrow(path) + "\" does not exist.\nParent node: " + Narrow(ToText()));
    return *node;
}

const JsonNode& JsonNode::operator[](unsigned index) const
{
    if (!GetValue().is_array())
        Raise("Node \"" + Narrow(m_name) + "\" is not array.");
    if (index >= m_children.size())
        Raise(fmt::format("Bad index {} for node \"{}\", size: {}", index, Narrow(m_name), m_children.size()));
    return *m_children[index];
}

void JsonNode::ThrowConversionError(const std::string& typeName) const
{
    Raise("Could not convert value of node '" + Narrow(m_name) + "' to " + typeName + ".\n");
}

std::int64_t JsonNode::AsInt() const
{
    const Value& v = GetValue();
    if (v.is_number_unsigned())
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    ThrowConversionError(Platform::RawTypeName<std::int64_t>());
}

std::uint64_t JsonNode::AsUInt() const
{
    const Value& v = GetValue();
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer())
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    ThrowConversionError(Platform::RawTypeName<std::uint64_t>());
}

std::wstring JsonNode::AsString() const
{
    return ValueToString();
}

std::wstring JsonNode::ValueToString() const
{
    const Value& v = GetValue();
    switch (v.type()) {
    case Value::value_t::boolean: return v.get<bool>() ? L"true" : L"false";
    case Value::value_t::number_integer: return std::to_wstring(v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return std::to_wstring(v.get<std::uint64_t>());
    case Value::value_t::number_float: return LexicalCastV2<std::wstring>(v.get<double>());
    case Value::value_t::string: return Utf8ToUnicode(v.get<std::string>());
    default: ThrowConversionError(Platform::RawTypeName<std::wstring>());
    }
}

std::wstring JsonNode::ToText() const
{
    const Value& v = GetValue();
    if (v.is_null())
        return L"null";
    if (v.is_object() || v.is_array()) {
        const bool object = v.is_object();
        if (m_children.empty())
            return object ? L"{ }" : L"[ ]";
        std::wstring text = object ? L"{ " : L"[ ";
        for (const std::shared_ptr<JsonNode>& child : m_children) {
            if (object)
                text += L"\"" + child->m_name + L"\": ";
            text += child->ToText() + L", ";
        }
        text.resize(text.size() - 2);
        return text + (object ? L" }" : L" ]");
    }
    if (v.is_string())
        return EscapeString(Utf8ToUnicode(v.get<std::string>()));
    return ValueToString();
}

}  // namespace Utils
