# Cross toolchain for the board: big-endian MIPS32, bare metal.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(TERVANE_CROSS_PREFIX "mips-linux-gnu-" CACHE STRING "Tool prefix of the MIPS cross toolchain")
set(CMAKE_C_COMPILER   ${TERVANE_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${TERVANE_CROSS_PREFIX}g++)
set(CMAKE_ASM_COMPILER ${TERVANE_CROSS_PREFIX}gcc)
set(CMAKE_AR           ${TERVANE_CROSS_PREFIX}ar)
set(CMAKE_RANLIB       ${TERVANE_CROSS_PREFIX}ranlib)
set(CMAKE_OBJCOPY      ${TERVANE_CROSS_PREFIX}objcopy)
set(CMAKE_SIZE         ${TERVANE_CROSS_PREFIX}size)
set(CMAKE_LINKER       ${TERVANE_CROSS_PREFIX}ld)

# No library exists for the board, so CMake's probes must not try to link one.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
