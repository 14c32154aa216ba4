# The unit tests built for the shipped target (the unit32 preset): i686 with
# mingw-w64, so 32-bit pointers and LONG, and long double in the x87's 80-bit
# format in memory and on the x87 stack. The core, platform/host and the fake
# are compiled as in the host build; GoogleTest is built here from Debian's
# sources with the cross compiler, and the exe links statically, so that it
# needs no DLL under Wine. The host build runs it under 32-bit Wine
# (tests/unit32, e2e32.unit).
set(VANTREL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources (Debian: googletest)")
if(NOT EXISTS ${VANTREL_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VANTREL_GTEST_SOURCE_DIR} "
                      "(Debian: apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "GoogleTest only" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "Nothing to install" FORCE)
add_subdirectory(${VANTREL_GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)

add_compile_options(-Wall -Wextra)
add_library(vantrel_core STATIC ${VANTREL_CORE_SOURCES})
target_include_directories(vantrel_core PUBLIC platform/host core)
# The core optimised for size, as in the shipped program; GoogleTest and the
# tests unoptimised, which builds them a third faster.
target_compile_options(vantrel_core PRIVATE -Os)
add_library(vantrel_fake STATIC tests/fake_platform.cpp)
target_link_libraries(vantrel_fake PUBLIC vantrel_core gtest)

file(GLOB VANTREL_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
add_executable(vantrel_tests ${VANTREL_UNIT_TESTS})
target_link_libraries(vantrel_tests PRIVATE vantrel_fake gtest_main)
target_link_options(vantrel_tests PRIVATE -static)
