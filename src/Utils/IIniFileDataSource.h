#pragma once

#include <string>

namespace Utils {

// The lines an INI document is parsed from.
class IIniFileDataSource {
public:
    virtual ~IIniFileDataSource() = default;

    virtual bool Eof() const = 0;
    // The next line; asserts "!Eof()".
    virtual std::string ReadNextLine() = 0;
};

}  // namespace Utils
