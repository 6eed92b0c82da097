#include "BrandTestSupport.h"

namespace BrandTest {

std::string FullBrandIni()
{
    return R"ini(// The brand file of the tests.
[Subst]
CompanyName=Kelbry Inc.
ProgramAlias=Kelbry Phone
Full=<CompanyName> on <OS>
Later=<Zed>
Zed=last
Self=<Self>x

[Publish]
PublishTo=publish.example.invalid
PublishToPort=8080

[Features]
Video=1
Fax=false
DefaultRingtone=ring.mp3
DefaultVideoProvider=none

[Kavrel]
Data={"app1": {"URLWin": "https://a", "WinAppPath": "C:/a.exe", "URLMac": "mac", "OpenURL": "o", "ClientId": "c1"}, "app2": {"URLMac": "m"}}

[Common]
AppDataPath=Kelbry Phone Data
AnalyticsId=UA-1
InitialCallingCode=
ClientIdWin=win-id
ClientSecretWin=win-secret

[Brands]
LngList={"languages": [{"name": "English", "code": "en", "layout": "us"}, {"name": "Deutsch", "code": "de", "layout": "de"}], "default": "en"}
DefaultBrand=Main
Brands=;Main;;Second;
FeedbackUri="https://feedback"
OrvastGuideLink="https://guide"
URIScheme=kelbry
SyncLanguages=1
ServiceWebUserSettings="https://settings"
ServiceWebPhoneSystem="https://phone"
HasOldFaxTemplates=0
EmergencyAlert=F
CountryName=US
DataCollectionEnabled=0
DataCollectionPath=/dc
BrandId=1
RedirectUri="https://redirect"
NYAppAvailable=TRUE
URLPlatformServer="https://platform"
URLSupport="https://support"
URLForgotPassword="https://forgot"
URLUserGuide="https://userguide"
URLUpdateServer="https://update"
URLCtaJsonUpdate="https://cta"

[Main]
BrandId=10

[Second]
CountryName=DE
BrandId=20
LngList={"languages": [{"name": "Deutsch", "code": "de", "layout": "de"}], "default": "de"}
)ini";
}

std::string ReplaceLine(const std::string& text, const std::string& linePrefix, const std::string& newLine)
{
    const std::size_t begin = text.find("\n" + linePrefix);
    EXPECT_NE(begin, std::string::npos) << linePrefix;
    if (begin == std::string::npos)
        return text;
    const std::size_t end = text.find('\n', begin + 1);
    return text.substr(0, begin + 1) + newLine + (newLine.empty() ? "" : "\n") + text.substr(end + 1);
}

}  // namespace BrandTest
