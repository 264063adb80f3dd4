# Project-wide warning and sanitizer flags, applied through one INTERFACE target.
add_library(kx4800_build_flags INTERFACE)
target_compile_options(kx4800_build_flags INTERFACE
  -Wall -Wextra -Werror
  # GCC 12 reports false positives on Asio coroutine frames.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)
if(KX4800_SANITIZE)
  target_compile_options(kx4800_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kx4800_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# GCC 12 misreads the frames of coroutines that return std::expected; linked by
# the targets that have such coroutines.
add_library(kx4800_coroutine_warnings INTERFACE)
target_compile_options(kx4800_coroutine_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-free-nonheap-object>)
