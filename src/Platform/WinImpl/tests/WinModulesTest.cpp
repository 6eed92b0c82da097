#include <gtest/gtest.h>

#include "Platform/WinImpl/Win32/WinModules.h"

namespace {

TEST(WinModulesTest, WithoutComBaseTheShimsReportNotSupported)
{
    Win32::RegisterSystemDlls();
    ASSERT_NE(Win32::FindSystemDll(L"COMBASE.DLL"), nullptr);
    EXPECT_EQ(Win32::FindSystemDll(L"combase.dll"), nullptr);
    EXPECT_EQ(Win32::FindSystemDll(L"COMBASE.DLL")->GetEntry("RoInitialize"), nullptr);
    EXPECT_EQ(Win32::FindSystemDll(L"SHELL32.DLL")->GetEntry("NotInTheList"), nullptr);
    EXPECT_EQ(_RoInitialize_4(1), static_cast<Win32::HRESULT>(0x80004021));
    EXPECT_EQ(_RoRegisterActivationFactories_16(nullptr, nullptr, 0, nullptr), static_cast<Win32::HRESULT>(0x80004021));
    EXPECT_NO_THROW(_RoRevokeActivationFactories_4(nullptr));
    EXPECT_NO_THROW(_RoUninitialize_0());
}

// An emulated library standing for the system's, with its answers.
Win32::HRESULT FakeRoInitialize(std::int32_t)
{
    return Win32::kSFalse;
}

TEST(WinModulesTest, EmulatedLibraryEntriesAreFound)
{
    Win32::RegisterEmulatedLibrary(L"fake-combase.dll", {{"RoInitialize", reinterpret_cast<void*>(&FakeRoInitialize)}});
    const Win32::WinSysDll dll({"RoInitialize", "RoUninitialize"}, L"fake-combase.dll", 0);
    EXPECT_EQ(dll.GetEntry("RoInitialize"), reinterpret_cast<void*>(&FakeRoInitialize));
    EXPECT_EQ(dll.GetEntry("RoUninitialize"), nullptr);
}

}  // namespace
