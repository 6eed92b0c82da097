#include "Platform/WinImpl/TestItems.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ESS/Assert.h"
#include "Platform/Base/TypeName.h"
#include "Platform/WinImpl/WinExcept/ExceptionCodes.h"
#include "Platform/WinImpl/WinExcept/ExceptionUtils.h"
#include "Utils/StringUtils.h"

namespace Platform {

namespace {

// The C run-time allocator of the heap test.
struct AllocCRT {
    static void* Alloc(std::size_t size)
    {
        void* p = std::malloc(size);
        ESS_ASSERT(p);
        return p;
    }
    static void Free(void* p)
    {
        ESS_ASSERT(p);
        std::free(p);
    }
};

void Pause(std::istream& in, std::ostream& out, const std::string& text)
{
    out << text << std::endl;
    std::string line;
    std::getline(in, line);
}

std::string CastLine(const std::string& from, const std::string& to, bool same)
{
    return fmt::format("Cast {} -> {} is {}", from, to, same ? "same" : "not same");
}

}  // namespace

int WinHeapTestItem(std::istream& in, std::ostream& out)
{
    constexpr std::size_t kBlockSize = 0x80000;
    constexpr std::size_t kCount = 1000;
    std::vector<void*> blocks;
    blocks.reserve(kCount);
    for (std::size_t i = 0; i < kCount; ++i)
        blocks.push_back(AllocCRT::Alloc(kBlockSize));
    Pause(in, out,
          fmt::format("allocated {} x {} via {}...", Utils::BytesToText(kBlockSize, 1024, 1, "%1%2").toStdString(), kCount,
                      PrettyTypeName(RawTypeName<AllocCRT>())));
    for (std::size_t i = 0; i < kCount; i += 2) {
        AllocCRT::Free(blocks[i]);
        blocks[i] = nullptr;
    }
    Pause(in, out, "Half free...");
    for (void*& p : blocks) {
        if (p != nullptr)
            AllocCRT::Free(p);
        p = nullptr;
    }
    Pause(in, out, "Full free...");
    return 0;
}

int WinExceptionsTestItem(std::ostream& out)
{
    {
        struct A {
            virtual ~A() = default;
        };
        struct B : A {};
        B b;
        const A* a = &b;
        out << CastLine(RawTypeName(typeid(B)), RawTypeName(typeid(A)),
                        static_cast<const void*>(a) == static_cast<const void*>(&b))
            << std::endl;
    }
    {
        struct A {
            virtual void Nothing() {}
            virtual ~A() = default;
            std::string m_a;
        };
        struct B : A {
            virtual void AlsoNothing() {}
            std::string m_b;
        };
        struct C : B, std::exception {
            void Nothing() override { m_message.clear(); }
            void AlsoNothing() override { m_message.clear(); }
            const char* what() const noexcept override { return m_message.c_str(); }
            std::string m_message;
        };
        struct D : C {
            D() { m_message = "Everything is fine"; }
            std::string m_d;
        };
        auto* d = new D;
        const std::exception* e = d;
        out << CastLine(RawTypeName(typeid(D)), RawTypeName(typeid(std::exception)),
                        static_cast<const void*>(e) == static_cast<const void*>(d))
            << std::endl;
        try {
            throw D();
        } catch (...) {
            WinExcept::ExceptionRecord record;
            record.m_code = WinExcept::kCppException;
            WinExcept::ExceptionPointers ep;
            ep.m_record = &record;
            ep.m_thrown = std::current_exception();
            out << WinExcept::ThrownTypeName(&ep) << std::endl;
            if (const std::exception* found = WinExcept::ExceptionCast<std::exception>(&ep))
                out << " what: " << found->what() << std::endl;
        }
        delete d;
    }
    return 0;
}

}  // namespace Platform
