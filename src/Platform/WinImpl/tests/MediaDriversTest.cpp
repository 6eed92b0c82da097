#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/WinImpl/Win32/Hardware.h"
#include "Platform/WinImpl/Win32/MediaDrivers.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Win32::MediaDevice;
using Win32::MediaDriverDetail;
using Win32::MediaDriverInfo;
using Win32::WmiObject;
using Win32::WmiValue;

class FakeSetupApi : public Win32::ISetupApiProvider {
public:
    std::optional<std::vector<MediaDevice>> Devices() override { return m_devices; }

    std::optional<std::vector<MediaDevice>> m_devices = std::vector<MediaDevice>{};
};

// A management service that knows one sound device.
class OneSoundDevice : public Win32::IWmiProvider {
public:
    std::vector<WmiObject> Query(const std::wstring& className) override
    {
        return className == L"Win32_SoundDevice" ? std::vector<WmiObject>{Object()} : std::vector<WmiObject>{};
    }
    WmiObject GetObject(const std::wstring&) override { return Object(); }

private:
    static WmiObject Object()
    {
        return {{L"DeviceID", WmiValue(std::wstring(L"/sys/devices/pci0000:00/0000:00:1f.3"))},
                {L"Name", WmiValue(std::wstring(L"HDA Intel PCH"))}};
    }
};

const std::wstring kSoundLines = L"DeviceID: /sys/devices/pci0000:00/0000:00:1f.3\nName: HDA Intel PCH\n\n";
const std::wstring kDashes = std::wstring(50, L'-') + L"\n";

constexpr std::uint64_t Version(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    return (a << 48) | (b << 32) | (c << 16) | d;
}

MediaDriverInfo Driver(const wchar_t* description, std::uint64_t date, std::uint64_t version,
                       std::optional<MediaDriverDetail> detail)
{
    MediaDriverInfo d;
    d.m_description = description;
    d.m_date = date;
    d.m_version = version;
    d.m_mfgName = L"Maker of " + d.m_description;
    d.m_providerName = L"Provider of " + d.m_description;
    d.m_detail = std::move(detail);
    return d;
}

MediaDevice Device(std::optional<std::wstring> classGuid, std::optional<std::vector<MediaDriverInfo>> drivers)
{
    return MediaDevice{std::move(classGuid), std::move(drivers)};
}

class MediaDriversTest : public ::testing::Test {
protected:
    MediaDriversTest() : m_setup(std::make_shared<FakeSetupApi>())
    {
        Win32::SetWmiProvider(std::make_shared<OneSoundDevice>());
        Win32::SetSetupApiProvider(m_setup);
    }
    ~MediaDriversTest() override
    {
        Win32::SetSetupApiProvider(nullptr);
        Win32::SetWmiProvider(nullptr);
    }

    std::shared_ptr<FakeSetupApi> m_setup;
};

// Each of these leaves the listing empty: the sound text is the device's lines alone.
struct EmptyCase {
    const char* name;
    std::optional<std::vector<MediaDevice>> devices;
};

class MediaDriversEmptyTest : public MediaDriversTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(MediaDriversEmptyTest, NoHeadingAndNoDashLine)
{
    m_setup->m_devices = GetParam().devices;
    EXPECT_EQ(Win32::GetMediaDriversInformation(), L"");
    EXPECT_EQ(Win32::GetSoundInformation(), kSoundLines);
}

const MediaDriverInfo kSomeDriver = Driver(L"snd_dummy", 0, 0, MediaDriverDetail{L"x", L"y", L"z"});

INSTANTIATE_TEST_SUITE_P(
    Sources, MediaDriversEmptyTest,
    ::testing::Values(EmptyCase{"DeviceWithoutDrivers", std::vector<MediaDevice>{Device(Win32::kMediaClassGuid, std::vector<MediaDriverInfo>{})}},
                      EmptyCase{"NoDeviceSet", std::nullopt},
                      EmptyCase{"DriverListCannotBeBuilt",
                                std::vector<MediaDevice>{Device(Win32::kMediaClassGuid, std::nullopt)}},
                      EmptyCase{"OnlyAnotherClassHasDrivers",
                                std::vector<MediaDevice>{Device(L"{4D36E968-E325-11CE-BFC1-08002BE10318}",
                                                                std::vector<MediaDriverInfo>{kSomeDriver})}}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return info.param.name; });

TEST_F(MediaDriversTest, TwoCardsWithDriversLineByLine)
{
    const MediaDriverDetail hda{L"/lib/modules/6.1.0/snd-hda-intel.ko", L"snd_hda_intel",
                                std::wstring(L"pci:v00008086d0000A348\0pci:v00008086\0", 37)};
    const MediaDriverDetail noIds{L"/lib/modules/6.1.0/snd-usb-audio.ko", L"snd_usb_audio",
                                  std::wstring(L"\0usb:v046D\0", 11)};
    m_setup->m_devices = std::vector<MediaDevice>{
        // The class text is compared upper-cased; a class that cannot be read is listed all the same.
        Device(L"{4d36e96c-e325-11ce-bfc1-08002be10318}",
               std::vector<MediaDriverInfo>{Driver(L"snd_hda_intel", 132595815000000000ull, Version(10, 0, 19041, 1), hda),
                                            Driver(L"snd_hda_codec", 127953216000000000ull, Version(6, 1, 0, 0),
                                                   std::nullopt)}),
        Device(L"{4D36E968-E325-11CE-BFC1-08002BE10318}", std::vector<MediaDriverInfo>{kSomeDriver}),
        Device(std::nullopt, std::vector<MediaDriverInfo>{Driver(L"snd_usb_audio", 125911583990000000ull,
                                                                 Version(65535, 2, 0, 7), noIds)})};

    EXPECT_EQ(Win32::GetSoundInformation(), kSoundLines +
                                                L"--------------Media drivers info:--------------\n"
                                                L"Description: snd_hda_intel\n"
                                                L"Date: 07.03.2021\n"
                                                L"Version: 10.0.19041.1\n"
                                                L"Name: Maker of snd_hda_intel\n"
                                                L"Provider: Provider of snd_hda_intel\n"
                                                L"\n"
                                                L"Inf file name: /lib/modules/6.1.0/snd-hda-intel.ko\n"
                                                L"Section name: snd_hda_intel\n"
                                                L"Hardware ID: pci:v00008086d0000A348\n" +
                                                kDashes +
                                                L"Description: snd_hda_codec\n"
                                                L"Date: 21.06.2006\n"
                                                L"Version: 6.1.0.0\n"
                                                L"Name: Maker of snd_hda_codec\n"
                                                L"Provider: Provider of snd_hda_codec\n"
                                                L"\n" +
                                                kDashes +
                                                L"Description: snd_usb_audio\n"
                                                L"Date: 31.12.1999\n"
                                                L"Version: 65535.2.0.7\n"
                                                L"Name: Maker of snd_usb_audio\n"
                                                L"Provider: Provider of snd_usb_audio\n"
                                                L"\n"
                                                L"Inf file name: /lib/modules/6.1.0/snd-usb-audio.ko\n"
                                                L"Section name: snd_usb_audio\n");
}

// A device tree of the kernel's shape in a folder of the test's own.
class SysTree {
public:
    void Write(const std::string& path, const std::string& content) const
    {
        std::filesystem::create_directories((Root() / path).parent_path());
        m_dir.Write(path, content);
    }
    void Link(const std::string& path, const std::string& target) const
    {
        std::filesystem::create_directories((Root() / path).parent_path());
        std::filesystem::create_directory_symlink(target, Root() / path);
    }
    void Folder(const std::string& path) const { std::filesystem::create_directories(Root() / path); }
    void Touch(const std::string& path, time_t utcSeconds) const
    {
        const timespec times[2] = {{utcSeconds, 0}, {utcSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (Root() / path).c_str(), times, 0), 0);
    }
    const std::filesystem::path& Root() const { return m_dir.Path(); }

private:
    SysTest::TempDir m_dir;
};

TEST(MediaDriversLiveTest, SoundCardsDriversFromTheKernelsTree)
{
    const SysTree t;
    const std::string modules = "lib/modules/6.1.0-18-amd64/";
    t.Write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    t.Write(modules + "modules.dep",
            "kernel/sound/pci/hda/snd-hda-intel.ko.xz: kernel/sound/pci/hda/snd-hda-codec.ko.xz\n"
            "kernel/sound/usb/snd-usb-audio.ko.xz: kernel/sound/usb/snd-usbmidi-lib.ko.xz\n");
    t.Write(modules + "kernel/sound/pci/hda/snd-hda-intel.ko.xz", "");
    t.Touch(modules + "kernel/sound/pci/hda/snd-hda-intel.ko.xz", 1615118400);  // 2021-03-07 12:00 UTC
    t.Write(modules + "kernel/sound/usb/snd-usb-audio.ko.xz", "");
    t.Touch(modules + "kernel/sound/usb/snd-usb-audio.ko.xz", 946684799);  // 1999-12-31 23:59:59 UTC
    t.Folder("sys/module/snd_hda_intel");
    t.Write("sys/module/snd_usb_audio/version", "2.5.1-rc2\n");
    t.Link("sys/bus/pci/drivers/snd_hda_intel/module", "../../../../module/snd_hda_intel");
    t.Link("sys/bus/usb/drivers/snd-usb-audio/module", "../../../../module/snd_usb_audio");
    t.Folder("sys/bus/platform/drivers/snd_builtin");
    const std::string pci = "sys/devices/pci0000:00/0000:00:1f.3/";
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/";
    t.Write(pci + "modalias", "pci:v00008086d0000A348sv00001028sd0000085Cbc04sc03i00\n");
    t.Link(pci + "driver", "../../../bus/pci/drivers/snd_hda_intel");
    t.Write(usb + "modalias", "usb:v046Dp0A44d0100dc00dsc00dp00ic01isc01ip00in00\n");
    t.Link(usb + "driver", "../../../../../../bus/usb/drivers/snd-usb-audio");
    t.Link("sys/devices/platform/snd_builtin.0/driver", "../../../bus/platform/drivers/snd_builtin");
    t.Link("sys/class/sound/card0/device", "../../../devices/pci0000:00/0000:00:1f.3");
    t.Link("sys/class/sound/card1/device", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
    t.Folder("sys/class/sound/card2/device");  // no driver bound
    t.Link("sys/class/sound/card10/device", "../../../devices/platform/snd_builtin.0");
    t.Folder("sys/class/sound/controlC0");

    Win32::SetSetupApiProvider(Win32::MakeLiveSetupApiProvider(t.Root()));
    const std::wstring listing = Win32::GetMediaDriversInformation();
    Win32::SetSetupApiProvider(nullptr);

    EXPECT_EQ(listing, L"Description: snd_hda_intel\n"
                       L"Date: 07.03.2021\n"
                       L"Version: 6.1.0.0\n"
                       L"Name: Linux\n"
                       L"Provider: Linux\n"
                       L"\n"
                       L"Inf file name: /lib/modules/6.1.0-18-amd64/kernel/sound/pci/hda/snd-hda-intel.ko.xz\n"
                       L"Section name: snd_hda_intel\n"
                       L"Hardware ID: pci:v00008086d0000A348sv00001028sd0000085Cbc04sc03i00\n" +
                           kDashes +
                           L"Description: snd_usb_audio\n"
                           L"Date: 31.12.1999\n"
                           L"Version: 2.5.1.0\n"
                           L"Name: Linux\n"
                           L"Provider: Linux\n"
                           L"\n"
                           L"Inf file name: /lib/modules/6.1.0-18-amd64/kernel/sound/usb/snd-usb-audio.ko.xz\n"
                           L"Section name: snd_usb_audio\n"
                           L"Hardware ID: usb:v046Dp0A44d0100dc00dsc00dp00ic01isc01ip00in00\n" +
                           kDashes +
                           // Built into the kernel: no module file, so neither a date nor a detail.
                           L"Description: snd_builtin\n"
                           L"Date: 01.01.1601\n"
                           L"Version: 6.1.0.0\n"
                           L"Name: Linux\n"
                           L"Provider: Linux\n"
                           L"\n");
}

}  // namespace
