#include "Utils/Guarded/AppEntry.h"

#include <boost/format.hpp>

#include <iostream>
#include <memory>

#include "ESS/Assert.h"
#include "ESS/ToWide.h"
#include "Platform/WinImpl/Console.h"
#include "Platform/WinImpl/OsTryCatch.h"
#include "Utils/DelayInit.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/ExeName.h"
#include "Utils/IExecutor.h"

namespace Utils {

const char* const kAppEntryHelpItem = "entry_help";

namespace {

constexpr const char* kEntrySwitch = "/entry";
constexpr const char* kRunLocation = "Utils::AppEntry::Run";

// The help item is part of every program's registry; queued here, where the registry lives.
const AppEntryRegistrar g_helpItem(kAppEntryHelpItem,
                                   [](const ArgStringList&) { return AppEntry::Instance().PrintUsage(std::cout); },
                                   true);

}  // namespace

AppEntry& AppEntry::Instance()
{
    static AppEntry* const entry = new AppEntry;
    return *entry;
}

void AppEntry::AddItem(const std::string& name, const AppEntryHandler& handler, bool keepConsole)
{
    ESS_ASSERT(handler);
    if (m_items.count(name) != 0)
        ESS_HALT("Duplicate AppEntry item: " + name);
    m_items.emplace(name, Item{handler, keepConsole});
}

int AppEntry::RunItem(ArgStringList params, const std::string& defaultName, bool debugMode, std::ostream& out) const
{
    std::string name = defaultName;
    if (params.size() > 1 && params.front() == kEntrySwitch && debugMode) {
        name = params[1];
        params.pop_front();
        params.pop_front();
    }
    if (name.empty())
        name = kAppEntryHelpItem;

    const auto found = m_items.find(name);
    if (found == m_items.end()) {
        out << "AppEntry: can't found item " << name << std::endl;
        PrintItems(out);
        return -1;
    }
    if (!debugMode && !found->second.m_keepConsole)
        Platform::FreeConsole();

    int result = 0;
    const AppEntryHandler& handler = found->second.m_handler;
    ExecuterWrapper<std::function<void()>> executor([&] { result = handler(params); });
    const std::unique_ptr<ExceptionInfo> escaped = Platform::OsTryCatch(executor, Platform::enOsTCTDefault);
    if (escaped)
        ESS::HaltOnUnexpected(*escaped, ESS::ToWide(kRunLocation));
    return result;
}

int AppEntry::Run(const std::string& defaultName, bool debugMode)
{
    const ExeName& exe = ExeName::Instance();
    ArgStringList params;
    for (int i = 1; i < exe.Argc(); ++i)
        params.push_back(exe.Argv()[i]);
    return Instance().RunItem(std::move(params), defaultName, debugMode, std::cout);
}

int AppEntry::PrintUsage(std::ostream& out) const
{
    out << (boost::format("Use: application.exe %1% <item name> [item params]") % kEntrySwitch).str() << std::endl;
    PrintItems(out);
    return 0;
}

void AppEntry::PrintItems(std::ostream& out) const
{
    out << std::endl << "Registered items:" << std::endl;
    for (const auto& item : m_items)
        out << "    " << item.first << std::endl;
}

std::vector<std::string> AppEntry::Names() const
{
    std::vector<std::string> names;
    for (const auto& item : m_items)
        names.push_back(item.first);
    return names;
}

AppEntryRegistrar::AppEntryRegistrar(const std::string& name, const AppEntryHandler& handler, bool keepConsole)
{
    DelayInitHost::Instance().Register([name, handler, keepConsole] { AppEntry::Instance().AddItem(name, handler, keepConsole); },
                                       0);
}

}  // namespace Utils
