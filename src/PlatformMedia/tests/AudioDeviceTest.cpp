// The text of a device record, as the device lists' log shows it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ESS/NoReturnException.h"
#include "PlatformMedia/AudioDevice.h"

namespace {

using PlatformMedia::AudioDevice;
using PlatformMedia::AudioDeviceType;

struct TextCase {
    const char* name;
    AudioDeviceType type;
    bool isDefault;
    const wchar_t* text;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioDeviceTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AudioDeviceTextTest, NamesTypeNameIdAndDefault)
{
    AudioDevice d;
    d.m_type = GetParam().type;
    d.m_id = L"sink:desk";
    d.m_name = L"Desk Speakers (USB)";
    d.m_uiName = d.m_name;
    d.m_default = GetParam().isDefault;
    EXPECT_EQ(d.ToString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AudioDeviceTextTest,
    ::testing::Values(
        TextCase{"Default", AudioDeviceType::Speakers, true,
                 L"Type: Speakers; Name: `Desk Speakers (USB)` DeviceId: sink:desk; Default: YES"},
        TextCase{"NotDefault", AudioDeviceType::Microphone, false,
                 L"Type: Microphone; Name: `Desk Speakers (USB)` DeviceId: sink:desk; Default: no"},
        TextCase{"Any", AudioDeviceType::Any, false, L"Type: Any; Name: `Desk Speakers (USB)` DeviceId: sink:desk; Default: no"},
        TextCase{"Unknown", AudioDeviceType::Unknown, false,
                 L"Type: Unknown; Name: `Desk Speakers (USB)` DeviceId: sink:desk; Default: no"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(AudioDeviceText, AnotherTypeValueHasNoText)
{
    AudioDevice d;
    d.m_type = static_cast<AudioDeviceType>(7);
    try {
        d.ToString();
        ADD_FAILURE() << "no exception";
    } catch (const ESS::NoReturnException& e) {
        EXPECT_EQ(e.Message(), L"No return!");
    }
}

}  // namespace
