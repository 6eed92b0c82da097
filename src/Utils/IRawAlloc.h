#pragma once

#include "Utils/IBasicInterface.h"

namespace Utils {

// Raw memory of one fixed size per allocator.
class IRawAlloc : public IBasicInterface {
public:
    virtual unsigned char* Alloc(unsigned size) = 0;
    virtual void Free(unsigned char* p) = 0;
};

}  // namespace Utils
