#pragma once

#include "ESS/Exception.h"

namespace Brand {

// A "brand.ini" that holds its sections and items but whose values break a rule of the brand
// configuration (no brand listed, an empty client id, a bad language list, ...).
class BrandConfigError : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

}  // namespace Brand
