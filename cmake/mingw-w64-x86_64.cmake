# Cross-compiling the Windows edition on Debian: mingw-w64's x86_64 compilers in their posix-threads
# flavour (std::thread and std::mutex need it). cmake/Windows.cmake runs the tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OMK_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${OMK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OMK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${OMK_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${OMK_MINGW_PREFIX}-objdump)

# The C++ and thread runtimes are linked into each DLL and program (-static applies to the libraries
# named by -l; OpenSSL's import library is named by its path and stays a DLL), so what travels is
# only our DLLs and libcrypto.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Libraries and headers of the target come from the cross tree and the folders the build script
# names (OpenSSL, GoogleTest); the build machine's own are never taken.
set(CMAKE_FIND_ROOT_PATH /usr/${OMK_MINGW_PREFIX} ${OMK_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
