#include "AppUtils/AppExit.h"

#include <cstdlib>
#include <iostream>

namespace AppUtils {

void AppExit(const std::wstring& reason)
{
    std::wcerr << L"AppExit, reason: " << reason << std::endl;
    std::abort();
}

void AppExitAt(const std::wstring& reason, const ESS::CppLocation& location)
{
    AppExit(reason + L" @ " + location.ToWString());
}

}  // namespace AppUtils
