#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ESS/Exception.h"

namespace Utils {

// A JSON text as a tree of named nodes, walked by name, by dotted path or by index, whose values
// read as text or as 64-bit integers. The root is "_ROOT_"; a member is named by its member name,
// an array element by "<array node name>[<index>]" (list[0], _ROOT_[1]). Built once, then only
// read; any thread may read a finished tree.
class JsonNode {
public:
    using Value = nlohmann::json;

    class Error : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // Parses text ("//" and "/* */" comments allowed between tokens) and builds the tree.
    // Raises Error "JSON format is incorrect: <reason>; Line = <l>; Column = <c>" (lines end at LF,
    // CR or CR LF; a tab moves to the next column stop of 4), or "JSON data is incorrect: root
    // element is not an object and is not an array.".
    explicit JsonNode(const std::wstring& text);
    // A node holding a copy of value, without children.
    JsonNode(const std::wstring& name, const Value& value);

    // Whether text parses as JSON of any kind; nothing is raised.
    static bool ReadValue(const std::wstring& text);

    // The node at a path of child names joined by "."; empty when nothing matches. A returned node
    // stays valid while the caller holds it, also after the root is gone.
    std::shared_ptr<JsonNode> Find(const std::wstring& path) const;
    // Find, or Error "Node \"<path>\" does not exist.\nParent node: <this node's text>".
    // The reference is valid while the tree lives.
    const JsonNode& operator[](const std::wstring& path) const;
    const JsonNode& operator[](const wchar_t* path) const { return (*this)[std::wstring(path)]; }
    // The element at index; Error "Node \"<name>\" is not array." or
    // "Bad index <i> for node \"<name>\", size: <n>".
    const JsonNode& operator[](unsigned index) const;

    unsigned Size() const { return static_cast<unsigned>(m_children.size()); }
    const std::wstring& Name() const { return m_name; }
    const Value& GetValue() const;

    // Integer values (a value of the other signedness is reinterpreted in 64 bits); Error
    // "Could not convert value of node '<name>' to <type>.\n" for any other kind.
    std::int64_t AsInt() const;
    std::uint64_t AsUInt() const;
    // ValueToString.
    std::wstring AsString() const;
    // "true"/"false", decimal integers, reals as text, strings as they are; objects, arrays and
    // null raise the conversion error.
    std::wstring ValueToString() const;
    // The node written out for messages: null, "{ \"a\": 1, \"b\": \"x\" }", "[ 1, 2 ]", strings
    // quoted with \\, \r, \n, \t, \", \b and \f escaped.
    std::wstring ToText() const;

private:
    void BuildChildren(const Value& value);
    [[noreturn]] void ThrowConversionError(const std::string& typeName) const;

    std::wstring m_name;
    std::shared_ptr<Value> m_value;
    std::vector<std::shared_ptr<JsonNode>> m_children;
};

namespace detail {

// Line and column (from 1) of character index pos of text: lines end at LF, CR or CR LF, a tab
// moves to the next column stop of width 4.
std::pair<unsigned, unsigned> JsonTextPosition(const std::wstring& text, std::size_t pos);

}  // namespace detail

}  // namespace Utils
