#pragma once

#include "ESS/ExceptionHook.h"

namespace AppUtils {

// Logs every raised exception and assertion, except the non-traceable ones, as one record of its
// description on the log node "ESS" under "Error". Registered for the life of the object; never
// changes the exception's course. Runs on the raising thread under the error mutex.
class AppExceptionHook final : public ESS::ExceptionHook {
public:
    // A null exception is a failed assertion "pE != 0".
    void Hook(const ESS::BaseException* pE) override;
};

}  // namespace AppUtils
