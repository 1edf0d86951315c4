# Builds the program for 64-bit Windows with the MinGW-w64 cross compilers (Debian
# g++-mingw-w64-x86-64 and binutils-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(crs_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${crs_mingw}-gcc)
set(CMAKE_CXX_COMPILER ${crs_mingw}-g++)
set(CMAKE_RC_COMPILER ${crs_mingw}-windres)

# Headers and libraries come from the MinGW-w64 tree only; the build's own tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${crs_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
