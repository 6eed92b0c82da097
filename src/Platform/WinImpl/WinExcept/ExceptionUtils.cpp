#include "Platform/WinImpl/WinExcept/ExceptionUtils.h"

#include <cxxabi.h>

#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "ESS/BaseException.h"
#include "Platform/Base/TypeName.h"
#include "Platform/WinImpl/StackWalkerEx.h"
#include "Platform/WinImpl/Win32/COMError.h"
#include "Utils/TextEncodings.h"

namespace WinExcept {

namespace {

// The type and its bases depth first, as a handler would find them.
void CollectTypes(const std::type_info& type, std::vector<std::string>& out)
{
    out.push_back(Platform::RawTypeName(type));
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type)) {
        CollectTypes(*single->__base_type, out);
    } else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i)
            CollectTypes(*multiple->__base_info[i].__base_type, out);
    }
}

}  // namespace

Utils::ExceptionInfo GetExceptionInfo(const ExceptionPointers& ep)
{
    return GetExceptionInfo(ep, ContextStackTrace(ep.m_context));
}

Utils::ExceptionInfo GetExceptionInfo(const ExceptionPointers& ep, const std::string& stackTrace)
{
    ESS_ASSERT(ep.m_record != 0);
    Utils::ExceptionInfo info;
    info.m_systemText = SystemText(ep.m_record->m_code, ep.m_record->m_address);
    info.m_stackTrace = stackTrace;
    if (ep.m_record->m_code == kAccessViolation)
        DescribeAccessViolation(ep, info);
    else if (ep.m_record->m_code == kCppException)
        DescribeCppException(ep, info);
    return info;
}

void DescribeAccessViolation(const ExceptionPointers& ep, Utils::ExceptionInfo& info)
{
    const ExceptionRecord& r = *ep.m_record;
    if (r.m_numberParameters <= 1)
        return;
    const wchar_t* kind = L"undefined";
    switch (r.m_information[0]) {
    case 0: kind = L"read"; break;
    case 1: kind = L"write"; break;
    case 8: kind = L"DEP"; break;
    default: break;
    }
    info.m_systemText += L"; " + std::wstring(kind) + L" " + HexText(r.m_information[1]);
}

void DescribeCppException(const ExceptionPointers& ep, Utils::ExceptionInfo& info)
{
    auto [type, text] = GetCppExceptionInfo(&ep);
    info.m_typeName = std::move(type);
    info.m_info = std::move(text);
}

std::pair<std::string, std::wstring> GetCppExceptionInfo(const ExceptionPointers* ep)
{
    if (const ESS::BaseException* e = ExceptionCast<const ESS::BaseException>(ep))
        return {Platform::RawTypeName(typeid(*e)), e->GetDescription()};
    if (const std::exception* e = ExceptionCast<const std::exception>(ep))
        return {Platform::RawTypeName(typeid(*e)), Utils::LocaleStringToUnicode(e->what())};
    // No MFC exceptions are thrown on this platform.
    if (const Win32::ComError* e = ExceptionCast<const Win32::ComError>(ep)) {
        std::wstring text = e->ErrorMessage();
        if (text.empty())
            text = L"Internal error in Win::GetExceptionInfo(): _com_error::ErrorMessage() fail";
        return {Platform::RawTypeName(typeid(*e)), std::move(text)};
    }
    return {ThrownTypeName(ep), std::wstring()};
}

std::vector<std::string> ThrownTypeNames(const ExceptionPointers* ep)
{
    std::vector<std::string> names;
    if (ep == nullptr || ep->m_record == nullptr || ep->m_record->m_code != kCppException || !ep->m_thrown)
        return names;
    if (const std::type_info* type = ep->m_thrown.__cxa_exception_type())
        CollectTypes(*type, names);
    return names;
}

std::string ThrownTypeName(const ExceptionPointers* ep)
{
    const std::vector<std::string> names = ThrownTypeNames(ep);
    return names.empty() ? std::string() : names.front();
}

std::string ContextStackTrace(const ucontext_t* context)
{
    if (context == nullptr)
        return {};
    const std::vector<std::uint64_t> pcs = Platform::CaptureStackAddresses(context);
    return FramesText(pcs.data(), pcs.size());
}

std::string FramesText(const std::uint64_t* pcs, std::size_t count)
{
    // A stack overflow repeats a few addresses over an 8 MB stack, some 100 000 frames: each
    // address is resolved once, or the report would take longer than the handler's dead-man timer.
    std::unordered_map<std::uint64_t, std::string> names;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        auto [at, added] = names.try_emplace(pcs[i]);
        if (added) {
            at->second = Platform::ResolveFrame(pcs[i]).m_name;
            if (at->second.empty())
                at->second = "<undef>";
        }
        if (i != 0)
            text += '\n';
        text += at->second;
    }
    return text;
}

}  // namespace WinExcept
