# Second toolchain: Debian's clang and lld for 32-bit Windows, over the MinGW-w64
# headers, runtime and libstdc++ of the posix-threads GCC cross compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TARGET_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TARGET_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TARGET_TRIPLE})
set(CMAKE_RC_COMPILER ${TARGET_TRIPLE}-windres)

# The GCC cross compiler's own libraries (libstdc++, libgcc) and their headers.
execute_process(COMMAND ${TARGET_TRIPLE}-gcc-posix -dumpversion OUTPUT_VARIABLE MINGW_GCC_VERSION
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(MINGW_GCC_LIB /usr/lib/gcc/${TARGET_TRIPLE}/${MINGW_GCC_VERSION})
set(MINGW_CXX_INCLUDE /usr/lib/gcc/${TARGET_TRIPLE}/${MINGW_GCC_VERSION}/include/c++)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${MINGW_CXX_INCLUDE} -isystem ${MINGW_CXX_INCLUDE}/${TARGET_TRIPLE}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${MINGW_GCC_LIB}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${MINGW_GCC_LIB}")

set(CMAKE_FIND_ROOT_PATH /usr/${TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# GCC's driver adds the threads library of the posix variant itself; clang's does not.
set(CMAKE_C_STANDARD_LIBRARIES "-lpthread" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread" CACHE STRING "" FORCE)
