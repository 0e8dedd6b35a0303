# Cross-building the Windows console program on Debian with the MinGW-w64 GCC
# of the package g++-mingw-w64-x86-64-posix (the POSIX thread model, which
# the C++ standard library's threads and once-flags need). The test programs
# run under wine, so that ctest runs them on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(gundo_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${gundo_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${gundo_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${gundo_mingw_triplet}-windres)

# Libraries and headers come from the cross sysroot and from the prefix where
# .ci/windows-gtest installs GoogleTest built for the target; programs
# (cmake itself, wine) from the build machine.
set(GUNDO_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps" CACHE PATH
    "Where the libraries built for the Windows target are installed")
set(CMAKE_FIND_ROOT_PATH /usr/${gundo_mingw_triplet} ${GUNDO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked with its C and C++ runtimes inside it, so that an
# .exe runs with no DLL beside it (under wine a missing DLL ends a program
# before it prints anything).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Through wine-test-run, which starts a program once more only where wine
# ended its start before the program ran.
find_program(GUNDO_WINE wine)
if(GUNDO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-test-run ${GUNDO_WINE})
endif()
