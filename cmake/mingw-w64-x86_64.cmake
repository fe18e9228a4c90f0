# Cross build for 64-bit Windows with Debian's mingw-w64; tests run under Wine.
# The -posix compilers use the POSIX thread model: the default (win32) model has no std::thread,
# std::mutex or std::condition_variable, which the service and GoogleTest need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KZ_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KZ_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime: the executables need no libstdc++, libgcc or winpthread DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Test programs, and GoogleTest's discovery of their cases, run through Wine in the given prefix,
# with the locale (and so the ANSI code page) pinned.
find_program(KZ_WINE wine REQUIRED)
set(KZ_WINEPREFIX "" CACHE PATH "Wine prefix the tests run in (empty: Wine's default prefix)")
if(KZ_WINEPREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${KZ_WINEPREFIX} WINEDEBUG=-all LC_ALL=C.UTF-8 ${KZ_WINE})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all LC_ALL=C.UTF-8 ${KZ_WINE})
endif()
