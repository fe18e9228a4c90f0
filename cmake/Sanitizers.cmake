# Sanitizers (KZ_SANITIZE, e.g. address,undefined or thread) and the libFuzzer build (KZ_FUZZ).
#
# KZ_FUZZ with clang instruments every library and program for coverage
# (-fsanitize=fuzzer-no-link), so that the engine sees the code a target reaches and not only the
# target's own file; the fuzz targets alone link the engine (-fsanitize=fuzzer, fuzz/). Tests
# and benchmarks belong to the other builds and are left out of this one.
option(KZ_FUZZ "Instrument for libFuzzer and link the fuzz targets with it (clang only)" OFF)
if(KZ_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KZ_FUZZ needs clang: CC=clang CXX=clang++")
endif()

if(KZ_SANITIZE)
  add_compile_options(-fsanitize=${KZ_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KZ_SANITIZE})
endif()
if(KZ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
  set(KZ_BUILD_TESTS OFF)
  set(KZ_BUILD_BENCH OFF)
endif()

# Shared objects are linked so that a missing symbol fails the build, not the first call. Clang
# keeps its sanitizer and coverage runtimes in the executable, so there a shared object's calls
# into them are resolved only when it is loaded.
set(KZ_SHARED_NO_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (KZ_SANITIZE OR KZ_FUZZ))
  set(KZ_SHARED_NO_UNDEFINED "")
endif()
