# The host build: the core compiled unchanged against our own declarations
# of the platform (platform/host), linked with the fake in tests/.
option(VANTREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(VANTREL_WIN32_DIR "${CMAKE_SOURCE_DIR}/build/win32" CACHE PATH "Build tree of the win32 preset")
set(VANTREL_WIN64_DIR "${CMAKE_SOURCE_DIR}/build/win64" CACHE PATH "Build tree of the win64 preset")

if(VANTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra)

enable_testing()

add_library(vantrel_core STATIC ${VANTREL_CORE_SOURCES})
target_include_directories(vantrel_core PUBLIC platform/host core)

find_package(GTest REQUIRED)
include(GoogleTest)

add_library(vantrel_fake STATIC tests/fake_platform.cpp)
target_link_libraries(vantrel_fake PUBLIC vantrel_core GTest::gtest)

file(GLOB VANTREL_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
add_executable(vantrel_tests ${VANTREL_UNIT_TESTS})
target_link_libraries(vantrel_tests PRIVATE vantrel_fake GTest::gtest_main)
gtest_discover_tests(vantrel_tests DISCOVERY_TIMEOUT 60)

# Further suites add themselves here when their folder exists.
foreach(suite tests/e2e tests/e2e32 tests/load tests/fuzz bench log)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${suite}/CMakeLists.txt)
    add_subdirectory(${suite})
  endif()
endforeach()
