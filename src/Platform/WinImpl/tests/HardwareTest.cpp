#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ESS/ExceptionHook.h"
#include "ESS/Throw.h"
#include "Platform/WinImpl/Win32/Hardware.h"
#include "Platform/WinImpl/Win32/MediaDrivers.h"
#include "Platform/WinImpl/Win32/Screens.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Win32::WmiObject;
using Win32::WmiValue;

// Objects per class as a management service would give them; a class in m_failing fails with
// its HRESULT.
class FakeProvider : public Win32::IWmiProvider {
public:
    std::vector<WmiObject> Query(const std::wstring& className) override
    {
        const auto failing = m_failing.find(className);
        if (failing != m_failing.end())
            ESS::DoThrow(Win32::HardwareComException(L"HardwareComException", ESS_HERE, failing->second));
        return m_objects[className];
    }

    WmiObject GetObject(const std::wstring& path) override
    {
        m_paths.push_back(path);
        const std::wstring className = path.substr(0, path.find(L'.'));
        return m_objects[className].at(m_next[className]++);
    }

    std::map<std::wstring, std::vector<WmiObject>> m_objects;
    std::map<std::wstring, long> m_failing;
    std::map<std::wstring, std::size_t> m_next;
    std::vector<std::wstring> m_paths;
};

// A machine without multimedia drivers.
class NoDrivers : public Win32::ISetupApiProvider {
public:
    std::optional<std::vector<Win32::MediaDevice>> Devices() override { return std::vector<Win32::MediaDevice>{}; }
};

class HardwareTest : public ::testing::Test {
protected:
    HardwareTest() : m_fake(std::make_shared<FakeProvider>())
    {
        Win32::SetWmiProvider(m_fake);
        Win32::SetSetupApiProvider(std::make_shared<NoDrivers>());
    }
    ~HardwareTest() override
    {
        Win32::SetSetupApiProvider(nullptr);
        Win32::SetWmiProvider(nullptr);
    }

    std::shared_ptr<FakeProvider> m_fake;
};

WmiValue Text(const wchar_t* s)
{
    return WmiValue(std::wstring(s));
}

TEST_F(HardwareTest, TwoVideoControllersAreSeparatedByOneDashLine)
{
    m_fake->m_objects[L"Win32_VideoController"] = {
        {{L"DeviceID", Text(L"VideoController1")}, {L"caption", Text(L"First")}, {L"AcceleratorCapabilities", Text(L"x")}},
        {{L"DeviceID", Text(L"VideoController2")}, {L"Name", WmiValue()}}};
    EXPECT_EQ(Win32::GetVideoInformation(), L"DeviceID: VideoController1\ncaption: First\n\n" + std::wstring(50, L'-') +
                                                L"\nDeviceID: VideoController2\nName: \n\n");
}

TEST_F(HardwareTest, TheObjectIsReadByAPathWithDoubledBackslashes)
{
    m_fake->m_objects[L"Win32_SoundDevice"] = {
        {{L"DeviceID", Text(L"HDAUDIO\\FUNC_01&VEN_10EC\\4&1")}, {L"Status", Text(L"OK")}}};
    EXPECT_EQ(Win32::GetSoundInformation(), L"DeviceID: HDAUDIO\\FUNC_01&VEN_10EC\\4&1\nStatus: OK\n\n");
    ASSERT_EQ(m_fake->m_paths.size(), 1u);
    EXPECT_EQ(m_fake->m_paths[0], L"Win32_SoundDevice.DeviceId=\"HDAUDIO\\\\FUNC_01&VEN_10EC\\\\4&1\"");
}

TEST_F(HardwareTest, AFailedQueryGivesTheErrorTextAndTheProcessorItsBrand)
{
    const long invalidQuery = static_cast<long>(static_cast<std::int32_t>(0x8004100E));
    for (const wchar_t* name : {L"Win32_VideoController", L"Win32_SoundDevice", L"Win32_Processor"})
        m_fake->m_failing[name] = invalidQuery;
    for (const std::wstring& text : {Win32::GetVideoInformation(), Win32::GetSoundInformation()}) {
        EXPECT_EQ(text.rfind(L"Exception ", 0), 0u) << text;
        EXPECT_NE(text.find(L"\n>>>\nHardwareComException\n<<<\n"), std::wstring::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 22), L" with code: 0x8004100e");
    }
    const std::wstring brand = Platform::GetCpuBrandString();
    const std::wstring processor = Win32::GetProcessorInformation();
    if (brand.empty())
        EXPECT_NE(processor.find(L" with code: 0x8004100e"), std::wstring::npos);
    else
        EXPECT_EQ(processor, brand);
}

TEST_F(HardwareTest, AQueryWithoutProcessorsIsEmptyNotTheBrand)
{
    EXPECT_EQ(Win32::GetProcessorInformation(), L"");
}

TEST(HardwareMemoryTest, GigabytesInTheStreamsDefaultFormat)
{
    EXPECT_EQ(Win32::MemoryText(42, 17179869184ull, 8589934592ull),
              L"Memory in use (percent): 42\nTotal GB of physical memory: 16\nFree GB of physical memory: 8");
    EXPECT_EQ(Win32::MemoryText(7, 17064304640ull, 0),
              L"Memory in use (percent): 7\nTotal GB of physical memory: 15.8924\nFree GB of physical memory: 0");
}

// Counts what goes through the throw protocol (and so into a program's error log).
class RaisedCounter final : public ESS::ExceptionHook {
public:
    void Hook(const ESS::BaseException*) override { ++m_count; }
    int m_count = 0;
};

// A kernel without sound card drivers has no "/proc/asound/cards": an empty sound text, told once
// as a note, never raised as a fault.
TEST(HardwareLiveTest, AMachineWithoutSoundCardsIsANoteOnceNotAFault)
{
    const SysTest::TempDir root;
    Win32::SetWmiProvider(Win32::MakeLiveWmiProvider(root.Path()));
    Win32::SetSetupApiProvider(Win32::MakeLiveSetupApiProvider(root.Path()));
    std::vector<std::wstring> notes;
    Win32::SetHardwareNoticeSink([&](const std::wstring& text) { notes.push_back(text); });
    RaisedCounter raised;

    EXPECT_EQ(Win32::GetSoundInformation(), L"");
    EXPECT_EQ(Win32::GetSoundInformation(), L"");
    EXPECT_EQ(raised.m_count, 0);
    EXPECT_EQ(notes, std::vector<std::wstring>{L"No sound cards: '/proc/asound/cards' is missing"});

    Win32::SetHardwareNoticeSink({});
    Win32::SetSetupApiProvider(nullptr);
    Win32::SetWmiProvider(nullptr);
}

// This machine's own sources.
TEST(HardwareLiveTest, ProcessorAndMemoryOfThisMachine)
{
    const Platform::HardwareReport report = Platform::GetHardwareReport();
    EXPECT_NE(report.m_processor.find(L"Caption: x86_64 Family "), std::wstring::npos) << report.m_processor;
    EXPECT_NE(report.m_processor.find(L"\nProcessorType: 3\nSerialNumber: \n\n"), std::wstring::npos) << report.m_processor;
    EXPECT_EQ(report.m_memory.rfind(L"Memory in use (percent): ", 0), 0u) << report.m_memory;
    EXPECT_NE(report.m_memory.find(L"\nTotal GB of physical memory: "), std::wstring::npos);
    EXPECT_EQ(report.m_screens, Platform::GetScreensReport());
}

}  // namespace
