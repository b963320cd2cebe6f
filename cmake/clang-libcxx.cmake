# clang with LLVM's own C++ library, libc++, and only what POSIX (with its XSI part) gives: a
# stand-in, on this machine, for the toolchains of macOS and the BSDs, whose C++ library is
# libc++ and whose C libraries have none of glibc's GNU extensions. clang defines _GNU_SOURCE
# for every C++ file on Linux (libstdc++ needs it); taking it away leaves glibc's headers with
# POSIX 2008 only, so that a Linux-only call the core makes without its portable alternative
# beside it fails to compile. libcxx-on-glibc.h gives libc++ back the GNU functions its own
# headers call.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -U_GNU_SOURCE -D_POSIX_C_SOURCE=200809L -D_XOPEN_SOURCE=700 -include ${CMAKE_CURRENT_LIST_DIR}/libcxx-on-glibc.h")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")

# Read by the tests: those that need Linux's GNU calls are left out, as on macOS and the BSDs.
set(QUORBEL_WITHOUT_GNU_EXTENSIONS ON)
