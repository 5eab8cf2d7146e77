# Freestanding 32-bit x86 programs (the DOS and bare-PC targets): the host's GCC with -m32, no C
# library, no start files. Code for a 386, the oldest processor the display layer can serve
# (it needs 32-bit protected mode and nothing later, and no x87): no 486 or Pentium
# instructions (BSWAP, XADD, CMPXCHG, CPUID, RDTSC), no CMOV, MMX or SSE, so the image runs on
# any 32-bit x86 a DOS extender or a multiboot loader meets, and on the virtual PC's engines
# whichever of their models (a 486, a Pentium) they are set to.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# The compiler checks cannot link without a start-up of ours.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -mtune=generic: the same instructions, scheduled for today's processors; under emulation
# the programs run half as fast again as with an old processor's own tuning.
# -fno-delete-null-pointer-checks: flat address 0 is memory like any other here.
set(NOISE_I386_FLAGS
    "-m32 -march=i386 -mtune=generic -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fcf-protection=none \
-fno-threadsafe-statics -fno-delete-null-pointer-checks")
set(CMAKE_CXX_FLAGS_INIT "${NOISE_I386_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m32")
# Each target links with its own linker script; libgcc supplies 64-bit division.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -nostdlib -static -no-pie -Wl,--build-id=none")
