#pragma once

#include "Brand/BrandCommon.h"
#include "Brand/BrandItem.h"
#include "Brand/BrandSubst.h"
#include "Utils/IBasicInterface.h"

#include <functional>
#include <string>

namespace Brand {

// What the desktop set-up reads of the brand configuration. The substitution functions and the
// brand getters lock the brand mutex on every call, so any thread may use them.
class IBrandConfig : public Utils::IBasicInterface {
public:
    using SubstFn = std::function<std::wstring(const std::wstring&)>;
    using SubstFnEx = std::function<std::wstring(const std::wstring&, const SubstValueFn&)>;

    virtual SubstFn GetSubstFunction() const = 0;
    virtual SubstFnEx GetSubstFunctionEx() const = 0;
    virtual const BrandCommon& GetCommon() const = 0;
    virtual const BrandItem& GetBrandByName(const std::string& name) const = 0;
    // The failed assertion "m_brandItems.m_pCurBrand != 0 && ..." when no brand is current.
    virtual const BrandItem& GetBrand() const = 0;
    virtual const BrandItem& GetBrandByCountry(const std::string& country) const = 0;
};

}  // namespace Brand
