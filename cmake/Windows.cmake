# The Windows edition: OpenSSL's DLL beside ours, so every program of the build (and the test runs
# under Wine) loads the same libcrypto that the distribution carries.
get_filename_component(omk_openssl_prefix ${OPENSSL_INCLUDE_DIR} DIRECTORY)
file(GLOB OMK_CRYPTO_DLL ${omk_openssl_prefix}/bin/libcrypto-*.dll)
if(NOT OMK_CRYPTO_DLL)
  message(FATAL_ERROR "No libcrypto DLL below ${omk_openssl_prefix}/bin")
endif()
file(COPY ${OMK_CRYPTO_DLL} DESTINATION ${OMK_LIBRARY_DIR})
get_filename_component(OMK_CRYPTO_DLL_NAME ${OMK_CRYPTO_DLL} NAME)

# Test programs run under Wine, in the prefix scripts/test-windows.sh makes in the build folder,
# with a Korean locale so the ANSI code page is 949, and without looking for Wine's add-ons.
find_program(OMK_WINE wine)
set(OMK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine CACHE INTERNAL "The Wine prefix of the test runs")
if(OMK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${OMK_WINE_PREFIX} WINEARCH=win64 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
          LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 ${OMK_WINE})
endif()

# The copy list: every DLL the distribution's dll/ folder carries, in the order the installer copies
# and deletes them (the runtime first, then the plug-ins and what they load). The C++ and thread
# runtimes are linked in (the toolchain's -static), so besides our DLLs only OpenSSL's libcrypto
# travels.
set(omk_plugin_dlls OMKActiveX.dll npOMKPlugin.dll)
set(OMK_WINDOWS_COPY_LIST ${OMK_CRYPTO_DLL_NAME} ${omk_plugin_dlls} OMKCore.dll VortaAcCrypto.dll VortaAcIO.dll
    VortaAcPKI.dll VortaAcSSL.dll CACHE INTERNAL "The DLLs of the Windows distribution")
# The plug-ins the installer registers, in order.
set(OMK_WINDOWS_PLUGIN_DLLS ${omk_plugin_dlls} CACHE INTERNAL "The DLLs the installer registers")
# What every Windows has: the only other DLLs a module of the copy list may import.
set(OMK_WINDOWS_SYSTEM_DLLS kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll
    ws2_32.dll version.dll crypt32.dll bcrypt.dll msvcrt.dll comctl32.dll gdi32.dll CACHE INTERNAL "Windows system DLLs")

# mingw-w64 offers the thread-safe localtime_r and gmtime_r (over localtime_s) under this name.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
