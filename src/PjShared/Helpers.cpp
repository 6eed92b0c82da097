/*
 * Runs library calls with logging and turns status codes into wide text: the engine's driver codes
 * by name from a table, every other code through pjlib's error text in the locale encoding.
 */
#include "PjShared/Helpers.h"

#include <array>

#include <pj/errno.h>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"
#include "PjShared/TagApi.h"
#include "Utils/TextEncodings.h"

namespace PjShared::Helpers {

namespace {

// The proxy audio driver's own codes, in pjlib's user error space.
constexpr std::array<const wchar_t*, 4> kDriverErrors = {
    L"derrInternalDriverError", L"derrUnknown", L"derrUnsuportedBitPerSample", L"derrUnsuportedClockRate"};
// Codes run from PJ_ERRNO_START_USER + 1 to + 4; for example PJ_ERRNO_START_USER + 3 gives index
// 2, "derrUnsuportedBitPerSample".
constexpr int kFirstDriverError = PJ_ERRNO_START_USER + 1;

}  // namespace

bool PjsExecApi(NyLogV2::Log& log, const boost::function<int()>& fn, const std::wstring& name,
                bool assertOnError, ApiErrorDetails* details)
{
    ESS_ASSERT(fn);
    const int status = fn();
    if (status == PJ_SUCCESS) {
        log.Add(TagApiTag(), (L"PJ call '" + name + L"' OK").c_str());
        return true;
    }
    // The description is looked up only on failure, so a successful call pays no text lookup.
    const std::wstring desc = ResolveErrorDesc(status);
    const std::wstring text = L"PJ call '" + name + L"' failed: " + desc;
    log.Add(NyLogV2::TagWarning, text.c_str());
    // With assertOnError the halt comes before details is filled.
    if (assertOnError)
        ESS_HALT(text);
    if (details) {
        details->code = status;
        details->text = desc;
    }
    return false;
}

std::wstring ResolveErrorDesc(int status)
{
    // The range check comes first, so the table is indexed only with 0 to 3.
    if (status >= kFirstDriverError && status < kFirstDriverError + static_cast<int>(kDriverErrors.size()))
        return kDriverErrors[static_cast<std::size_t>(status - kFirstDriverError)];
    // The library cuts its text to the buffer, so no text can overflow it.
    std::array<char, 1024> buffer{};
    const pj_str_t text = pj_strerror(status, buffer.data(), buffer.size());
    // An empty library text gives an empty string rather than a conversion.
    if (text.slen <= 0)
        return {};
    return Utils::LocaleStringToUnicode(std::string(text.ptr, static_cast<std::size_t>(text.slen)));
}

std::wstring WideFromCString(const char* s)
{
    // Null returns an empty string without calling the conversion.
    return s ? Utils::LocaleStringToUnicode(s) : std::wstring();
}

}  // namespace PjShared::Helpers
