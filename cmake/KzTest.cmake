if(CMAKE_CROSSCOMPILING)
  # Debian's GoogleTest sources, built by the cross toolchain; its own install rules are not ours.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# kz_add_test(name SOURCES ... LIBS ... [LABELS ...] [PROPERTIES ...])
# Every test is run by the plain and the AddressSanitizer builds; LABELS "tsan" also puts it into
# the ThreadSanitizer build, which runs only what is labelled so.
function(kz_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main kz_warnings)
  target_compile_definitions(${name} PRIVATE
    KZ_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus"
    KZ_PROGRAM_DIR="${KZ_PROGRAM_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES} LABELS "${T_LABELS}")
endfunction()
