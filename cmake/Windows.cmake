# What a Windows build needs beyond the toolchain file: the Windows 10 API level (for the
# socket's TCP information), GoogleTest built from Debian's sources, and Wine to run the tests.
add_compile_definitions(_WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000007 WIN32_LEAN_AND_MEAN NOMINMAX)

# Debian ships GoogleTest for the host only; its sources build for MinGW like our own code.
set(POISE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${POISE_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${POISE_GTEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${POISE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Every test runs under Wine in a prefix of this build's own; `scripts/harness.sh run` makes it
# on first use. A warm wineserver for the whole run is test.sh's job.
set(POISE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "Wine prefix of this build")
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/harness.sh run
  ${POISE_WINE_PREFIX})
