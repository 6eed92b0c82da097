#include "Utils/QtIniFile.h"

#include "ESS/Assert.h"

#include <QTextCodec>

namespace Utils {

QtIniFile::ConvertFunctor::ConvertFunctor(const char* pEncoding) : m_pCodec(nullptr)
{
    ESS_ASSERT(pEncoding != 0);
    m_pCodec = QTextCodec::codecForName(pEncoding);
    ESS_ASSERT(m_pCodec != 0);
}

std::string QtIniFile::ConvertFunctor::operator()(const QString& line) const
{
    ESS_ASSERT(m_pCodec != 0);
    const QByteArray bytes = m_pCodec->fromUnicode(line);
    return std::string(bytes.constData());
}

QtIniFile::QtIniFile(const QStringList& lines, const char* codePage, const ParseParams& params)
{
    const ConvertFunctor functor(codePage);
    ContDataSrc<QStringList, ConvertFunctor> source(lines, functor);
    Parse(source, params);
}

}  // namespace Utils
