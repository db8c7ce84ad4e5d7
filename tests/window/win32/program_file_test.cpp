/*
 * Checks the resources built into the program file named by ZORNIVEX_EXE, without running it. One
 * test reads the version block into a buffer and queries it there; the other maps the file as data
 * to look up its icon and manifest. Both get the file's path from the same helper.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource_ids.h"

namespace {

// The program file as Windows finds it; a Unix path (the cross build under Wine) is on drive Z:.
std::wstring programPath() {
  std::wstring path;
  for (const char* c = ZORNIVEX_EXE; *c; ++c) path += *c == '/' ? L'\\' : wchar_t(*c);
  // "/b/x.exe" has become "\b\x.exe" here and gets "Z:" in front; "C:/b/x.exe" is only turned to
  // "C:\b\x.exe". The path must not be empty, as front() needs a character.
  return path.front() == L'\\' ? L"Z:" + path : path;
}

// The query yields a pointer into info, so the text is copied out on return. A missing string
// gives an empty one, which fails the comparison with the expected text.
std::wstring versionString(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return L"";
  return static_cast<const wchar_t*>(value);
}

TEST(ProgramFile, CarriesItsVersionAndNames) {
  const std::wstring path = programPath();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_NE(size, 0u) << "no version resource in zornivex.exe";
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major number and the low word the minor one.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);

  EXPECT_EQ(versionString(info, L"ProductName"), L"ZORNIVEX");
  EXPECT_EQ(versionString(info, L"InternalName"), L"ZORNIVEX");
  EXPECT_EQ(versionString(info, L"ProductVersion"), L"1.00");
  EXPECT_EQ(versionString(info, L"FileVersion"), L"1.00");
}

TEST(ProgramFile, CarriesTheIconAndAManifestForCommonControlsAndScreenDensity) {
  // Mapped as data, the program's code doesn't run, yet the resource functions accept the handle.
  const HMODULE program = LoadLibraryExW(programPath().c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);

  const auto icon = static_cast<HICON>(
      LoadImageW(program, MAKEINTRESOURCEW(IDI_ZORNIVEX), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr) << "no 32 x 32 icon";
  if (icon) DestroyIcon(icon);

  const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr) << "no manifest";
  const auto* text = static_cast<const char*>(LockResource(LoadResource(program, found)));
  // Resource bytes carry no terminating null, so the length comes from the resource's size.
  const std::string manifest(text, SizeofResource(program, found));
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  FreeLibrary(program);
}

}  // namespace
