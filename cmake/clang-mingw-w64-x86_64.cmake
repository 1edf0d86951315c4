# Builds the program for 64-bit Windows with Clang, LLVM's resource compiler (llvm-rc, which takes
# rc.exe's options) and LLVM's linker (lld), on MinGW-w64's headers and libraries (Debian clang,
# llvm, lld, g++-mingw-w64-x86-64 and binutils-mingw-w64-x86-64):
#   cmake -S . -B build-clang-windows -DCMAKE_TOOLCHAIN_FILE=cmake/clang-mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(crs_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${crs_mingw})
set(CMAKE_CXX_COMPILER_TARGET ${crs_mingw})
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)

# The C++ headers and libraries and libgcc of MinGW-w64's GCC (its win32 thread model, Debian's default), which
# this Clang does not find by itself in Debian's "12-win32" folder.
file(GLOB crs_mingw_gccs LIST_DIRECTORIES true /usr/lib/gcc/${crs_mingw}/*-win32)
if(crs_mingw_gccs)
  list(SORT crs_mingw_gccs)
  list(GET crs_mingw_gccs -1 crs_mingw_gcc)
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${crs_mingw_gcc}/include/c++ -isystem ${crs_mingw_gcc}/include/c++/${crs_mingw} -isystem ${crs_mingw_gcc}/include/c++/backward")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -L${crs_mingw_gcc}")
endif()

# Headers and libraries come from the MinGW-w64 tree only; the build's own tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${crs_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
