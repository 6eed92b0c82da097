#include "NyMeta/NyMetaToStringProcessor.h"

namespace NyMeta {

void NyMetaToStringProcessor::Indent()
{
    for (unsigned i = 0; i < m_level; ++i)
        m_stream << m_indent;
}

void NyMetaToStringProcessor::RootBegin(ObjectBase* /*pObj*/, const std::shared_ptr<const Info>& info)
{
    ESS_ASSERT(info);
    Indent();
    m_stream << L"type = " << Utils::WidenString(info->m_typeName) << L": ";
    Begin();
}

void NyMetaToStringProcessor::Begin()
{
    Indent();
    m_stream << L"{" << std::endl;
    ++m_level;
}

void NyMetaToStringProcessor::End(const std::wstring& suffix)
{
    ESS_ASSERT(m_level > 0);
    --m_level;
    Indent();
    m_stream << L"}" << suffix << std::endl;
}

bool NyMetaToStringProcessor::FieldComplex(const DispatchedField& f, ObjectBase* nested)
{
    ESS_ASSERT(f.m_field.m_type.m_complexType);
    Indent();
    m_stream << Utils::WidenString(f.m_field.m_name) << L": ";
    if (std::optional<std::wstring> text = nested->ToStringOverride()) {
        m_stream << *text << std::endl;
        return false;
    }
    Begin();
    return true;
}

void NyMetaToStringProcessor::VectorBegin(const DispatchedVector& v)
{
    ESS_ASSERT(v.m_vector);
    Indent();
    m_stream << Utils::WidenString(v.m_field.m_name) << L"[" << v.m_vector->Size() << L"]: [" << std::endl;
    ++m_level;
}

void NyMetaToStringProcessor::VectorItemComplexEnd(const DispatchedVector& v, std::uint32_t index)
{
    ESS_ASSERT(v.m_vector);
    End(index + 1 < v.m_vector->Size() ? L"," : L"");
}

void NyMetaToStringProcessor::VectorEnd()
{
    --m_level;
    Indent();
    m_stream << L"]" << std::endl;
}

}  // namespace NyMeta
