# Compiler settings shared by every target of the project.
#
# No -ffast-math or -Ofast anywhere: the stages' single-precision arithmetic is
# specified operation by operation, and fast-math would reorder it and fold the
# NaN checks away. -ffp-contract=off keeps the compiler from fusing a*b+c into
# one rounding where the code writes two.
add_library(quorvane_compiler_settings INTERFACE)
add_library(quorvane::compiler_settings ALIAS quorvane_compiler_settings)

target_compile_options(quorvane_compiler_settings INTERFACE
    -fno-fast-math
    -ffp-contract=off
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)

# QUORVANE_SANITIZE=address,undefined or thread builds the whole tree instrumented.
set(QUORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(QUORVANE_SANITIZE)
    target_compile_options(quorvane_compiler_settings INTERFACE
        -fsanitize=${QUORVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(quorvane_compiler_settings INTERFACE -fsanitize=${QUORVANE_SANITIZE})
endif()
