// The app items of the program. Registered here, where the program's own objects are linked, so
// that the registrars are never dropped with an unused part of a static library.
#include "CrashReporterTestUtils/CrasherEntry.h"
#include "EngineEntry.h"
#include "NyDsp/DtmfWaveFile.h"
#include "NyLogV2/NyLogBench.h"
#include "NyLogV2/Output/LogDecrItems.h"
#include "Opus/PcapToWave.h"
#include "Platform/WinImpl/TestItems.h"
#include "Platform/WinImpl/Win32/Smbios.h"
#include "QtSharedMemTransp/TranspTestItem.h"
#include "Utils/Guarded/AppEntry.h"
#include "Utils/MapCryptoStorage.h"
#include "VMware/Client/TestItems/TestItems.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using Utils::AppEntryRegistrar;
using Utils::ArgStringList;

std::vector<std::string> ToVector(const ArgStringList& params)
{
    return {params.begin(), params.end()};
}

const AppEntryRegistrar g_crasher(
    "CrasherEntry", [](const ArgStringList& p) { return CrashReporterTestUtils::CrasherEntry(p, std::cout); }, true);
const AppEntryRegistrar g_winHeapTest("WinHeapTest",
                                      [](const ArgStringList&) { return Platform::WinHeapTestItem(std::cin, std::cout); }, true);
const AppEntryRegistrar g_winExceptionsTest(
    "WinExceptionsTest", [](const ArgStringList&) { return Platform::WinExceptionsTestItem(std::cout); }, true);
const AppEntryRegistrar g_mapCryptoStorage("MapCryptoStorage", &Utils::StorageTest, true);
const AppEntryRegistrar g_smBiosInfo("SmBiosInfo", [](const ArgStringList&) { return Win32::SmBiosInfoItem(std::cout); },
                                     true);
const AppEntryRegistrar g_nyLogBench("NyLogBenchV2",
                                     [](const ArgStringList& p) { return NyLogV2::NyLogBenchItem(ToVector(p)); }, true);
const AppEntryRegistrar g_nyLogBenchLoop(
    "NyLogBenchLoopV2", [](const ArgStringList& p) { return NyLogV2::NyLogBenchLoopItem(ToVector(p)); }, true);
const AppEntryRegistrar g_logDecr("LogDecr", [](const ArgStringList& p) { return NyLogV2::LogDecrItem(ToVector(p)); },
                                  true);
const AppEntryRegistrar g_logDecrPath("LogDecrPath",
                                      [](const ArgStringList& p) { return NyLogV2::LogDecrPathItem(ToVector(p)); }, true);
const AppEntryRegistrar g_pcapToWave(
    "PcapToWave", [](const ArgStringList& p) { return Opus::PcapToWave::Run(ToVector(p), std::cout, std::cerr); }, true);
const AppEntryRegistrar g_readDtmfFromFile(
    "ReadDtmfFromFile", [](const ArgStringList& p) { return NyDsp::ReadDtmfFromFile(p, std::cout, std::cin); }, true);
const AppEntryRegistrar g_sharedMemTranspTest("SharedMemTranspTest", &QtSharedMemTransp::TranspTestEntry, true);
const AppEntryRegistrar g_voxmere("Voxmere", [](const ArgStringList& p) { return VdiVoxmere::RunEntry(p); }, true);
// The plug-in's test items: their children are this program run with "/entry <item> true".
const AppEntryRegistrar g_testElf("VMwareTestElf", &VMware::Client::TestItems::Entry, false);
const AppEntryRegistrar g_testProcExe("VMwareTestProcExe", &VMware::Client::TestItems::TestProcExeEntry, false);
const AppEntryRegistrar g_testProcExeZombie("TestProcExeZombie", &VMware::Client::TestItems::TestProcExeZombieEntry,
                                            false);
// The default item.
const AppEntryRegistrar g_app("app", [](const ArgStringList& p) { return VdiVoxmere::RunAppEntry(p); }, true);

}  // namespace
