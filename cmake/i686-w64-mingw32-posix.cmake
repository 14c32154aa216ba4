# The i686 cross compiler of the shipped program, with the posix thread
# model: Debian's default i686-w64-mingw32-g++ uses the win32 one, whose C++
# library (GCC 12) has no std::mutex, which GoogleTest needs. Code generation
# is the same; the unit32 preset builds the unit tests with it.
include(${CMAKE_CURRENT_LIST_DIR}/i686-w64-mingw32.cmake)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
