# The Win32 API as all our Windows code uses it: the wide (Unicode) functions only, no min and max
# macros in the way of the standard library, and the Windows 10 declarations (per-monitor screen
# density), the oldest Windows the program supports.
add_library(zornivex_win32_api INTERFACE)
target_compile_definitions(zornivex_win32_api INTERFACE UNICODE _UNICODE NOMINMAX
                                                        WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00
                                                        WINVER=0x0A00)

# For programs whose entry point is wmain or wWinMain, so that they get their arguments as UTF-16.
add_library(zornivex_wide_entry INTERFACE)
target_link_options(zornivex_wide_entry INTERFACE $<$<CXX_COMPILER_ID:GNU>:-municode>)
