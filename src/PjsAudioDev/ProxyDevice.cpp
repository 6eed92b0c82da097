#include "PjsAudioDev/ProxyDevice.h"

#include <cstring>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"
#include "PjShared/Helpers.h"
#include "PjsAudioDev/PjDrvCtrlProfile.h"
#include "Utils/TextEncodings.h"

namespace PjsAudioDev {

namespace {

constexpr std::size_t kMaxNameBytes = PJMEDIA_AUD_DEV_INFO_NAME_LEN - 1;

std::string CText(const char* text, std::size_t capacity)
{
    return std::string(text, strnlen(text, capacity));
}

void CopyText(char* dst, std::size_t capacity, const std::string& text)
{
    ESS_ASSERT(text.size() < capacity);
    std::memset(dst, 0, capacity);
    std::memcpy(dst, text.data(), text.size());
}

}  // namespace

// The limit is the record's bytes: a name counted in characters overflows it as soon as the
// name is not ASCII.
std::string ComposeDeviceName(const std::string& name, const std::string& driver)
{
    const std::string joined = name + "@" + driver;
    if (joined.size() <= kMaxNameBytes)
        return joined;
    std::wstring wide = Utils::LocaleStringToUnicode(name);
    for (;;) {
        if (wide.empty())
            return joined.substr(0, 0);
        std::wstring raised = wide;
        raised.back() = static_cast<wchar_t>(raised.back() + 1);
        const std::string out = Utils::UnicodeToLocaleString(raised);
        if (out.size() <= kMaxNameBytes)
            return out;
        wide.pop_back();
    }
}

Device::Device(const NyLogV2::Log& parent, std::int32_t libIdx, bool input, bool output, unsigned defaultRate)
    : m_isDummy(false), m_isInput(input), m_isOutput(output), m_log(parent, "Dev", NyLogV2::CtorMode::Generator)
{
    const pj_status_t status = pjmedia_aud_dev_lookup_factory(libIdx, &m_pOrigFactory, &m_origLocalIdx);
    if (status != PJ_SUCCESS)
        ESS_HALT(PjShared::Helpers::ResolveErrorDesc(status));
    ESS_ASSERT(m_pOrigFactory != 0);
    InitPjmediaDevInfo(defaultRate);
}

Device::Device(const NyLogV2::Log& parent, unsigned defaultRate)
    : m_isDummy(true), m_isInput(true), m_isOutput(false), m_log(parent, "Dev", NyLogV2::CtorMode::Generator)
{
    InitPjmediaDevInfo(defaultRate);
}

void Device::InitPjmediaDevInfo(unsigned defaultRate)
{
    m_pjmediaInfo = std::make_unique<pjmedia_aud_dev_info>();
    std::memset(m_pjmediaInfo.get(), 0, sizeof(pjmedia_aud_dev_info));
    if (m_isDummy) {
        CopyText(m_pjmediaInfo->driver, sizeof(m_pjmediaInfo->driver), "DummyDrv");
        CopyText(m_pjmediaInfo->name, sizeof(m_pjmediaInfo->name), "DummyDev");
        m_pjmediaInfo->input_count = 1;
    } else {
        const pj_status_t status = OrigOp().get_dev_info(m_pOrigFactory, m_origLocalIdx, m_pjmediaInfo.get());
        ESS_ASSERT(status == PJ_SUCCESS);
    }
    if (m_isInput)
        ESS_ASSERT(m_pjmediaInfo->input_count > 0);
    if (m_isOutput)
        ESS_ASSERT(m_pjmediaInfo->output_count > 0);
    // Only the directions this device serves: two devices over one real device share a name, and
    // the search for the own input must not stop at the output device.
    if (!m_isInput)
        m_pjmediaInfo->input_count = 0;
    if (!m_isOutput)
        m_pjmediaInfo->output_count = 0;

    const std::string name = CText(m_pjmediaInfo->name, sizeof(m_pjmediaInfo->name));
    const std::string driver = CText(m_pjmediaInfo->driver, sizeof(m_pjmediaInfo->driver));
    const std::string devName = ComposeDeviceName(name, driver);
    m_log.Add(NyLogV2::TagInfo, "Dev `{}` Dir:{}{} mapped to `{}` idx = {}\tNewDevName: '{}", kProxyDriverName,
              m_isInput ? " in" : "", m_isOutput ? " out" : "", name, m_origLocalIdx, devName);
    ESS_ASSERT(devName.size() < sizeof(m_pjmediaInfo->name));
    CopyText(m_pjmediaInfo->name, sizeof(m_pjmediaInfo->name), devName);
    CopyText(m_pjmediaInfo->driver, sizeof(m_pjmediaInfo->driver), kProxyDriverName);
    m_pjmediaInfo->default_samples_per_sec = defaultRate;
}

pj_status_t Device::GetDefaultParam(pjmedia_aud_param& param, unsigned localIdx) const
{
    if (m_isDummy) {
        std::memset(&param, 0, sizeof(param));
        param.clock_rate = m_pjmediaInfo->default_samples_per_sec;
        param.samples_per_frame = param.clock_rate / 100;
    } else {
        const pj_status_t status = OrigOp().default_param(m_pOrigFactory, m_origLocalIdx, &param);
        if (status != PJ_SUCCESS)
            return status;
        const unsigned frameMs = param.samples_per_frame * 1000 / param.clock_rate;
        param.clock_rate = m_pjmediaInfo->default_samples_per_sec;
        param.samples_per_frame = frameMs * param.clock_rate / 1000;
    }
    param.rec_id = m_isInput ? static_cast<pjmedia_aud_dev_index>(localIdx) : PJMEDIA_AUD_INVALID_DEV;
    param.play_id = m_isOutput ? static_cast<pjmedia_aud_dev_index>(localIdx) : PJMEDIA_AUD_INVALID_DEV;
    if (m_isDummy) {
        param.dir = PJMEDIA_DIR_CAPTURE;
        param.channel_count = 1;
        param.bits_per_sample = 16;
        param.flags = 0;
    } else {
        ESS_ASSERT(param.channel_count == 1);
    }
    ESS_ASSERT(param.bits_per_sample == 16);
    ESS_ASSERT(PjDrvCtrlProfileImpl::IsValidClockRate(param.clock_rate));
    return PJ_SUCCESS;
}

pjmedia_aud_dev_factory& Device::OrigFactory() const
{
    ESS_ASSERT(m_pOrigFactory);
    return *m_pOrigFactory;
}

pjmedia_aud_dev_factory_op& Device::OrigOp() const
{
    pjmedia_aud_dev_factory_op* op = OrigFactory().op;
    ESS_ASSERT(op != 0);
    return *op;
}

}  // namespace PjsAudioDev
