#pragma once

#include <string>

#include "ESS/CppLocation.h"
#include "ESS/Throw.h"

namespace ESS {

// A soft assertion for code that must not throw (destructors): a false condition becomes a report
// handed to the installed hook. The default hook treats it as a failed assertion; a hook that
// accepts the report lets the caller go on.
class AssertElse {
public:
    struct Report {
        std::wstring m_condition;
        CppLocation m_location;
        std::wstring m_message;

        // "<condition>", then " // <message>" when there is one.
        std::wstring Text() const;
    };

    class IHook {
    public:
        virtual void OnAssertElse(const Report& report) = 0;
        virtual ~IHook() = default;
    };

    // Installs hook (null: the default hook again) and returns the one it replaces (null for the
    // default). Any thread.
    static IHook* SetHook(IHook* hook);

    static void Check(bool condition, const char* conditionText, const CppLocation& location,
                      const std::wstring& message);
};

}  // namespace ESS

#define ESS_ASSERT_ELSE(cond, msg) \
    ::ESS::AssertElse::Check(static_cast<bool>(cond), #cond, ESS_HERE, ::ESS::detail::Message(msg))
