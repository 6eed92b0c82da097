#pragma once

#include "Brand/BrandExternalApp.h"
#include "Brand/BrandFeatures.h"
#include "Brand/IBrandConfig.h"

#include <mutex>
#include <string>

namespace Brand {

// The branding of the desktop applications from "brand.ini" ("Windows-1251", "//" and "/* */"
// comments, quotes stripped, sections, no duplicates). Built completely by the constructor and
// not reloaded; the first listed brand is current.
class BrandConfig final : public IBrandConfig {
public:
    // An empty path is a failed assertion; file, syntax, missing section or item, conversion,
    // JSON and broken-file errors leave as exceptions (no configuration results).
    explicit BrandConfig(const std::wstring& brandIniPath);
    BrandConfig(const BrandConfig&) = delete;
    BrandConfig& operator=(const BrandConfig&) = delete;

    SubstFn GetSubstFunction() const override;
    SubstFnEx GetSubstFunctionEx() const override;
    const BrandCommon& GetCommon() const override { return m_common; }
    const BrandItem& GetBrandByName(const std::string& name) const override;
    const BrandItem& GetBrand() const override;
    const BrandItem& GetBrandByCountry(const std::string& country) const override;

    const BrandPublish& GetPublish() const { return m_publish; }
    const BrandFeatures& GetFeatures() const { return m_features; }
    // "Kavrel", "Tesmar", "Velgo", "Quorrel".
    const BrandExternalApps& GetExternalApps(const std::string& section) const;
    const std::wstring& GetFeedbackUri() const { return m_feedbackUri; }
    const std::wstring& GetGuideLink() const { return m_guideLink; }

private:
    void LoadValues(const std::wstring& brandIniPath);
    void ApplyBrandSubst();

    BrandSubst m_commonSubst;
    BrandSubst m_currentSubst;
    BrandPublish m_publish;
    BrandFeatures m_features;
    BrandExternalApps m_kavrel;
    BrandExternalApps m_tesmar;
    BrandExternalApps m_velgo;
    BrandExternalApps m_quorrel;
    BrandCommon m_common;
    std::wstring m_feedbackUri;
    std::wstring m_guideLink;
    mutable std::recursive_mutex m_mutex;
    BrandItems m_brandItems;
};

}  // namespace Brand
