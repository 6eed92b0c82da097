#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "NyMeta/MetaDispatcher.h"
#include "NyMeta/internal/ValueText.h"
#include "Utils/WidenString.h"

namespace NyMeta {

// Renders a record as indented wide text, one line per field ("name: value"), nested records and
// vector items one level deeper (three spaces per level). Lives for one ToString.
class NyMetaToStringProcessor {
public:
    std::wstring Text() const { return m_stream.str(); }

    void RootBegin(ObjectBase* pObj, const std::shared_ptr<const Info>& info);
    void Begin();
    void End(const std::wstring& suffix);

    template <class T>
    void FieldSimple(const DispatchedField& f, T* p)
    {
        Indent();
        m_stream << Utils::WidenString(f.m_field.m_name) << L": " << detail::ValueText(*p) << std::endl;
    }

    bool FieldComplex(const DispatchedField& f, ObjectBase* nested);
    void VectorBegin(const DispatchedVector& v);

    template <class T>
    void VectorItemSimple(const DispatchedVector& v, std::uint32_t index, T* p)
    {
        Indent();
        m_stream << detail::ValueText(*p);
        ESS_ASSERT(v.m_vector);
        if (index + 1 < v.m_vector->Size())
            m_stream << L",";
        m_stream << std::endl;
    }

    void VectorItemComplexEnd(const DispatchedVector& v, std::uint32_t index);
    void VectorEnd();

private:
    void Indent();

    std::wostringstream m_stream;
    unsigned m_level = 0;
    const std::wstring m_indent = L"   ";
};

}  // namespace NyMeta
