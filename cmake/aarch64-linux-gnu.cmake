# Cross-building for arm64 on Debian with its cross compiler
# (g++-aarch64-linux-gnu) and the arm64 -dev packages installed beside the
# machine's own (multiarch: libncurses-dev:arm64 ...). scripts/check-arm64
# builds with it; its tests run where the kernel runs arm64 programs (an arm64
# machine, or qemu-user through binfmt_misc).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the arm64 libraries' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
