#pragma once

#include "ESS/Exception.h"

namespace Utils {

// A syntax error of an INI text, raised by the parser; ends the parse.
class IniFileParseError : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

}  // namespace Utils
