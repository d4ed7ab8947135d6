# 32-bit x86 Linux with Debian's clang, for the fuzz target: libFuzzer comes with clang only.
# Everything else as in the GCC build.
include(${CMAKE_CURRENT_LIST_DIR}/i386-linux.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
