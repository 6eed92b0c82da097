#pragma once

#include <exception>
#include <string>

namespace Utils {

// A std::exception whose what text is the given text.
class ExceptionMsg : public std::exception {
public:
    explicit ExceptionMsg(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

}  // namespace Utils
