# The host build: the core compiled unchanged against our own declarations
# of the platform (platform/host), linked with the fake in tests/ for the
# unit tests, with the null platform (platform/null) for the benchmarks and
# fuzzers, and run as the real program under Wine by the end-to-end suites.
option(VANTREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VANTREL_FUZZ "Build only the libFuzzer targets (clang++; the fuzz preset)" OFF)
set(VANTREL_WIN32_DIR "${CMAKE_SOURCE_DIR}/build/win32" CACHE PATH "Build tree of the win32 preset")
set(VANTREL_WIN64_DIR "${CMAKE_SOURCE_DIR}/build/win64" CACHE PATH "Build tree of the win64 preset")

enable_testing()

# scripts/test runs the tests side by side (ctest -j). Runs that share a
# Wine prefix take turns under that prefix's lock; every run of 32-bit Wine
# under qemu-i386 also holds this one, since the emulator takes a whole
# core and two of them at once starve each other and everything else.
set(VANTREL_EMULATOR_LOCK vantrel_emulator)

if(VANTREL_FUZZ)
  # Everything in this build carries libFuzzer's coverage instrumentation and
  # the sanitizers; each fuzz target adds -fsanitize=fuzzer for libFuzzer's
  # main. Folders with fuzz targets check VANTREL_FUZZ and add nothing else.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTREL_FUZZ needs clang++ (cmake --preset fuzz), "
                        "not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  # Debian keeps libFuzzer's runtime in libclang-rt-14-dev, which clang only
  # recommends: say so here rather than at the first link.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
  ]] VANTREL_LIBFUZZER_LINKS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT VANTREL_LIBFUZZER_LINKS)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot link libFuzzer "
                        "(Debian: install libclang-rt-14-dev)")
  endif()
  add_compile_options(-g -O1 -fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all -fno-omit-frame-pointer -Wall -Wextra)
  add_link_options(-fsanitize=address,undefined)

  add_library(vantrel_core STATIC ${VANTREL_CORE_SOURCES})
  target_include_directories(vantrel_core PUBLIC platform/host core)
  add_subdirectory(platform/null)
  add_subdirectory(tests/fuzz)
  add_subdirectory(log)
  return()
endif()

if(VANTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra)

add_library(vantrel_core STATIC ${VANTREL_CORE_SOURCES})
target_include_directories(vantrel_core PUBLIC platform/host core)
add_subdirectory(platform/null)

find_package(GTest REQUIRED)
include(GoogleTest)

add_library(vantrel_fake STATIC tests/fake_platform.cpp)
target_link_libraries(vantrel_fake PUBLIC vantrel_core GTest::gtest)

file(GLOB VANTREL_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
add_executable(vantrel_tests ${VANTREL_UNIT_TESTS})
target_link_libraries(vantrel_tests PRIVATE vantrel_fake GTest::gtest_main)
gtest_discover_tests(vantrel_tests TEST_PREFIX "unit." PROPERTIES LABELS unit
                     DISCOVERY_TIMEOUT 60)
# Keeps the unit tests honest: changes to core/ that they must catch.
add_subdirectory(tests/mutation)
# The same unit tests built for i686 (the unit32 preset), under 32-bit Wine.
add_subdirectory(tests/unit32)

add_subdirectory(bench)
add_subdirectory(log)
# The Wine test kit: its own checks, and xinject where X11 and XTest are.
add_subdirectory(tests/wine)

# The suites that run the real program under Wine need xinject, which needs
# the X11 and XTest headers. Without them the rest still builds and tests,
# and this is the one message that says so.
find_package(X11)
if(X11_FOUND AND TARGET X11::Xtst)
  add_subdirectory(tests/e2e)
  add_subdirectory(tests/e2e32)
  add_subdirectory(tests/load)
else()
  message(WARNING "No X11 or XTest headers (Debian: libx11-dev libxtst-dev): "
                  "the Wine suites that move the pointer (e2e., e2e32., load.) are not built.")
endif()
