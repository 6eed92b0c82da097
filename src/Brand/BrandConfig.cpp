#include "Brand/BrandConfig.h"

#include "AppUtils/TextLines.h"
#include "Brand/internal/IniRead.h"
#include "ESS/Assert.h"
#include "Utils/DebugLogFile.h"
#include "Utils/QtIniFile.h"
#include "Utils/TextEncodings.h"
#include "Utils/WidenString.h"

namespace Brand {

namespace {

Utils::IniFile::ParseParams BrandParseParams()
{
    Utils::IniFile::ParseParams params;
    params.m_allowSections = true;
    params.m_allowDupSections = false;
    params.m_allowDupItems = false;
    return params;
}

}  // namespace

BrandConfig::BrandConfig(const std::wstring& brandIniPath)
{
    LoadValues(brandIniPath);
}

void BrandConfig::LoadValues(const std::wstring& brandIniPath)
{
    ESS_ASSERT(!brandIniPath.empty());
    const QStringList lines = AppUtils::ReadTextLines(QString::fromStdWString(brandIniPath), AppUtils::kIniCodePage);
    const Utils::QtIniFile document(lines, AppUtils::kIniCodePage, BrandParseParams());
    Utils::WriteDebugLog(L"Brand path: " + brandIniPath, true);

    m_commonSubst.Load(document);
    m_publish.Load(document);
    m_features.Load(document);
    m_kavrel = LoadExternalApp(document, "Kavrel");
    m_tesmar = LoadExternalApp(document, "Tesmar");
    m_velgo = LoadExternalApp(document, "Velgo");
    m_quorrel = LoadExternalApp(document, "Quorrel");
    m_common.Load(document, GetSubstFunction());
    m_brandItems.m_languages =
        BrandLanguages(Utils::WidenString(detail::RequiredItem(document, "Brands", "LngList").Value()));
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_brandItems.Load(document);
        ApplyBrandSubst();
    }
    m_feedbackUri = Utils::Utf8ToUnicode(detail::RequiredItem(document, "Brands", "FeedbackUri").Value());
    m_guideLink = Utils::Utf8ToUnicode(detail::RequiredItem(document, "Brands", "OrvastGuideLink").Value());
}

void BrandConfig::ApplyBrandSubst()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_currentSubst = m_commonSubst;
    const BrandItem* brand = m_brandItems.m_pCurBrand;
    if (brand == nullptr)
        return;
    for (const auto& [name, value] : brand->GetUrlItems())
        m_currentSubst.AddSubst(Utils::LocaleStringToUnicode(name), Utils::LocaleStringToUnicode(value), false);
    m_currentSubst.AddSubst(L"BrandId", std::to_wstring(brand->m_brandId), false);
}

IBrandConfig::SubstFn BrandConfig::GetSubstFunction() const
{
    return [this](const std::wstring& text) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_currentSubst.Substitute(text);
    };
}

IBrandConfig::SubstFnEx BrandConfig::GetSubstFunctionEx() const
{
    return [this](const std::wstring& text, const SubstValueFn& valueFn) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_currentSubst.Substitute(text, valueFn);
    };
}

const BrandItem& BrandConfig::GetBrandByName(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_brandItems.GetBrand(name);
}

const BrandItem& BrandConfig::GetBrand() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ESS_ASSERT(m_brandItems.m_pCurBrand != 0 && "Current brand is not set.");
    return *m_brandItems.m_pCurBrand;
}

const BrandItem& BrandConfig::GetBrandByCountry(const std::string& country) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_brandItems.GetBrandByCountry(country);
}

const BrandExternalApps& BrandConfig::GetExternalApps(const std::string& section) const
{
    if (section == "Kavrel")
        return m_kavrel;
    if (section == "Tesmar")
        return m_tesmar;
    if (section == "Velgo")
        return m_velgo;
    ESS_ASSERT(section == "Quorrel");
    return m_quorrel;
}

}  // namespace Brand
