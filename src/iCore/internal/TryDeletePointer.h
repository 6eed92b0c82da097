#pragma once

#include "ESS/Throw.h"

// Not yet in the foundation library; kept here until it offers it.
namespace Utils::Detail {

struct TryDeletePointer {
    // Deletes p through its destructor; a null p throws ESS::TutException "p != 0".
    template <class T>
    static void Do(T* p)
    {
        ESS_TUT_CHECK(p != 0);
        delete p;
    }
};

}  // namespace Utils::Detail
