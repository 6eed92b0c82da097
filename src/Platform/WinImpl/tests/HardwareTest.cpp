#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// A folder of the kernel's shape: files, and the links sysfs makes from its classes to its devices.
class KernelTree {
public:
    void File(const std::string& path, const std::string& text) const
    {
        const std::filesystem::path file = m_dir.Path() / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    void Link(const std::string& path, const std::string& target) const
    {
        const std::filesystem::path link = m_dir.Path() / path;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_directories((link.parent_path() / target).lexically_normal());
        std::filesystem::create_directory_symlink(target, link);
    }
    const std::filesystem::path& Root() const { return m_dir.Path(); }

private:
    SysTest::TempDir m_dir;
};

// The sound cards of "/proc/asound/cards" with their devices, and the PCI display controllers of
// "/sys/class/drm" (connectors, render nodes and devices off the PCI bus left out), as this
// machine's kernel would show them.
TEST(HardwareLiveTest, SoundCardsAndDisplayControllersOfAKernelTree)
{
    KernelTree tree;
    tree.File("proc/asound/cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                                   "                      HDA Intel PCH at 0xf7f10000 irq 33\n"
                                   " 1 [Device         ]: USB-Audio - USB Audio Device\n"
                                   "                      Generic USB Audio Device at usb-0000:00:14.0-2, full speed\n");
    const std::string hda = "sys/devices/pci0000:00/0000:00:1f.3";
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";
    tree.File(hda + "/vendor", "0x8086\n");
    tree.Link(hda + "/sound/card0/device", "../../../0000:00:1f.3");
    tree.Link("sys/class/sound/card0", "../../devices/pci0000:00/0000:00:1f.3/sound/card0");
    tree.Link(usb + "/sound/card1/device", "../../../1-2:1.0");
    tree.Link("sys/class/sound/card1", "../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card1");

    const std::string intel = "sys/devices/pci0000:00/0000:00:02.0";
    const std::string nvidia = "sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0";
    tree.File(intel + "/vendor", "0x8086\n");
    tree.File(intel + "/device", "0x3e92\n");
    tree.File(intel + "/uevent", "DRIVER=i915\nPCI_CLASS=30000\nPCI_ID=8086:3E92\n");
    tree.Link(intel + "/drm/card0/device", "../../../0000:00:02.0");
    tree.Link("sys/class/drm/card0", "../../devices/pci0000:00/0000:00:02.0/drm/card0");
    tree.Link("sys/class/drm/card0-HDMI-A-1", "../../devices/pci0000:00/0000:00:02.0/drm/card0/card0-HDMI-A-1");
    tree.Link("sys/class/drm/renderD128", "../../devices/pci0000:00/0000:00:02.0/drm/renderD128");
    tree.File(nvidia + "/vendor", "0x10de\n");
    tree.File(nvidia + "/device", "0x1c82\n");
    tree.File(nvidia + "/uevent", "DRIVER=nouveau\nPCI_CLASS=30000\n");
    tree.Link(nvidia + "/drm/card1/device", "../../../0000:01:00.0");
    tree.Link("sys/class/drm/card1", "../../devices/pci0000:00/0000:00:01.0/0000:01:00.0/drm/card1");
    tree.Link("sys/devices/platform/vkms/drm/card2/device", "../../../vkms");
    tree.Link("sys/class/drm/card2", "../../devices/platform/vkms/drm/card2");
    tree.File("sys/class/drm/version", "drm 1.1.0 20060810\n");

    Win32::SetWmiProvider(Win32::MakeLiveWmiProvider(tree.Root()));
    Win32::SetSetupApiProvider(Win32::MakeLiveSetupApiProvider(tree.Root()));
    const std::wstring sound = Win32::GetSoundInformation();
    const std::wstring video = Win32::GetVideoInformation();
    Win32::SetSetupApiProvider(nullptr);
    Win32::SetWmiProvider(nullptr);

    const std::wstring root = std::filesystem::canonical(tree.Root()).wstring();
    const std::wstring dashes(50, L'-');
    EXPECT_EQ(sound, L"Caption: HDA Intel PCH at 0xf7f10000 irq 33\n"
                     L"Description: HDA Intel PCH at 0xf7f10000 irq 33\n"
                     L"DeviceID: " + root + L"/sys/devices/pci0000:00/0000:00:1f.3\n"
                     L"Manufacturer: 0x8086\n"
                     L"Name: HDA Intel PCH at 0xf7f10000 irq 33\n"
                     L"ProductName: HDA Intel PCH\n"
                     L"Status: OK\n\n" + dashes + L"\n"
                     L"Caption: Generic USB Audio Device at usb-0000:00:14.0-2, full speed\n"
                     L"Description: Generic USB Audio Device at usb-0000:00:14.0-2, full speed\n"
                     L"DeviceID: " + root + L"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0\n"
                     L"Manufacturer: \n"
                     L"Name: Generic USB Audio Device at usb-0000:00:14.0-2, full speed\n"
                     L"ProductName: USB Audio Device\n"
                     L"Status: OK\n\n");
    EXPECT_EQ(video, L"Caption: PCI display controller 8086:3e92\n"
                     L"Description: PCI display controller 8086:3e92\n"
                     L"DeviceID: VideoController1\n"
                     L"InstalledDisplayDrivers: i915\n"
                     L"Name: PCI display controller 8086:3e92\n"
                     L"PNPDeviceID: PCI\\VEN_8086&DEV_3E92\n\n" + dashes + L"\n"
                     L"Caption: PCI display controller 10de:1c82\n"
                     L"Description: PCI display controller 10de:1c82\n"
                     L"DeviceID: VideoController2\n"
                     L"InstalledDisplayDrivers: nouveau\n"
                     L"Name: PCI display controller 10de:1c82\n"
                     L"PNPDeviceID: PCI\\VEN_10DE&DEV_1C82\n\n");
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
