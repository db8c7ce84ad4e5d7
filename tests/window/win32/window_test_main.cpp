#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

// The window decodes its pictures with a COM service, so the tests run in a COM apartment, as the
// program does.
int main(int argc, char** argv) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
