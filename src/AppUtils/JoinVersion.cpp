#include "AppUtils/JoinVersion.h"

namespace AppUtils {

std::wstring JoinVersion(const Platform::OsVersionReader& os)
{
    return std::to_wstring(os.m_major) + L"." + std::to_wstring(os.m_minor);
}

}  // namespace AppUtils
