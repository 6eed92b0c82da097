#include "Utils/EnvNumber.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace Utils {

int PositiveEnvInt(const char* name, int fallback)
{
    const char* const text = std::getenv(name);
    if (text == nullptr)
        return fallback;
    int value = 0;
    const char* const end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && value > 0 ? value : fallback;
}

}  // namespace Utils
