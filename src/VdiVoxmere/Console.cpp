#include "VdiVoxmere/Console.h"

#include <QMutexLocker>

#include <iostream>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Utils/GlobalMutex.h"
#include "Utils/TextEncodings.h"

namespace VdiVoxmere {

namespace {

const NyLogV2::Tag g_tagCon(5, "con");

}  // namespace

void PrintLine(const std::string& text)
{
    QMutexLocker lock(&Utils::GlobalMutex());
    NyLogV2::LogRoot::RootLog().Add(g_tagCon, text.c_str());
    std::cout << text << std::endl;
}

void PrintLine(const std::wstring& text)
{
    // The narrow stream carries both: the process never mixes the two orientations on stdout.
    QMutexLocker lock(&Utils::GlobalMutex());
    NyLogV2::LogRoot::RootLog().Add(g_tagCon, text.c_str());
    std::cout << Utils::UnicodeToUtf8(text) << std::endl;
}

}  // namespace VdiVoxmere
