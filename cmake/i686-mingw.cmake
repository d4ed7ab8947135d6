# 32-bit Windows, with Debian's MinGW-w64 cross compiler (g++-mingw-w64-i686).
# SSE arithmetic as on the Linux build; -mstackrealign because the host and Windows may call the
# plugin's functions and window procedure on 4-byte-aligned stacks.
# The posix flavour of the compiler: its C++ library has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZYX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZYX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZYX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZYX_MINGW_PREFIX}-windres)
set(ZYX_ARCH_FLAGS "-msse2 -mfpmath=sse -mstackrealign -D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT "${ZYX_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZYX_ARCH_FLAGS}")
# No MinGW runtime DLLs to carry around: the C++ and GCC runtimes and winpthread linked in.
# -static, since libstdc++ asks for winpthread again after any -Bstatic list.
set(ZYX_STATIC_RUNTIME "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZYX_STATIC_RUNTIME}")
# A DLL that exports all its symbols (the engine) must not pass on those of the runtime it holds,
# or the next module finds _Unwind_Resume twice. Not ALL: CMake links a DLL's own objects as an
# archive too.
set(ZYX_RUNTIME_ARCHIVES
    libstdc++.a:libsupc++.a:libgcc.a:libgcc_eh.a:libwinpthread.a:libpthread.a:libmingwex.a:libmingw32.a)
set(CMAKE_SHARED_LINKER_FLAGS_INIT
    "${ZYX_STATIC_RUNTIME} -Wl,--exclude-libs,${ZYX_RUNTIME_ARCHIVES}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ZYX_STATIC_RUNTIME}")

set(CMAKE_FIND_ROOT_PATH /usr/${ZYX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# FFmpeg's libraries for this toolchain, cross-built from Debian's source by
# scripts/build_windows_ffmpeg.sh, which prints the folder to give here: their pkg-config files
# are the only ones found, and their libraries are found under that folder as under the root.
set(ZYX_WINDOWS_FFMPEG "" CACHE PATH "FFmpeg cross-built by scripts/build_windows_ffmpeg.sh")
if(ZYX_WINDOWS_FFMPEG)
  set(ENV{PKG_CONFIG_LIBDIR} "${ZYX_WINDOWS_FFMPEG}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZYX_WINDOWS_FFMPEG})
endif()
