# Cross toolchain: Windows x86-64 through Debian's mingw-w64, posix thread model
# (the win32 model lacks std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MBUS_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   /usr/bin/${MBUS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${MBUS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/${MBUS_TRIPLET}-windres)
set(CMAKE_AR           /usr/bin/${MBUS_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${MBUS_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MBUS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: the programs import only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
