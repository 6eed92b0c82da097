#include "Utils/TextEncodings.h"

#include "ESS/Assert.h"

#include <QByteArray>
#include <QTextCodec>

namespace Utils {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

std::string ToStdString(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray ToQByteArray(const std::string& s)
{
    return QByteArray(s.data(), static_cast<int>(s.size()));
}

}  // namespace

std::wstring LocaleStringToUnicode(const std::string& s)
{
    QTextCodec* pC = QTextCodec::codecForLocale();
    ESS_ASSERT(pC != 0);
    return pC->toUnicode(ToQByteArray(s)).toStdWString();
}

std::string UnicodeToLocaleString(const std::wstring& s)
{
    if (s.empty()) {
        return std::string();
    }
    QTextCodec* pC = QTextCodec::codecForLocale();
    ESS_ASSERT(pC != 0);
    std::string res = ToStdString(pC->fromUnicode(QString::fromStdWString(s)));
    ESS_ASSERT(res.size() != 0);
    return res;
}

std::wstring Utf8ToUnicode(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size())).toStdWString();
}

std::string UnicodeToUtf8(const std::wstring& s)
{
    return ToStdString(QString::fromStdWString(s).toUtf8());
}

std::string ToWindows1251(const QString& s, bool dosForm)
{
    QTextCodec* pC = QTextCodec::codecForName("Windows-1251");
    ESS_ASSERT(pC != 0);
    std::string res = ToStdString(pC->fromUnicode(s));
    if (dosForm) {
        for (char& ch : res) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte >= 192 && byte <= 239) {
                ch = static_cast<char>(byte - 64);
            } else if (byte >= 240) {
                ch = static_cast<char>(byte - 16);
            }
        }
    }
    return res;
}

std::u16string ToUtf16Units(std::wstring_view s)
{
    std::u16string units;
    units.reserve(s.size());
    for (wchar_t wc : s) {
        char32_t c = static_cast<char32_t>(wc);
        if (!IsScalarValue(c)) {
            c = kReplacement;
        }
        if (c > 0xFFFF) {
            c -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

std::wstring FromUtf16Units(std::u16string_view units)
{
    std::wstring s;
    s.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t c = units[i];
        if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            const char32_t low = units[++i];
            s.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            s.push_back(static_cast<wchar_t>(kReplacement));
        } else {
            s.push_back(static_cast<wchar_t>(c));
        }
    }
    return s;
}

}  // namespace Utils
