# Warnings for our own targets. -Werror comes only from CMAKE_COMPILE_WARNING_AS_ERROR (the ci preset).
function(hdlix_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wimplicit-fallthrough -Wcast-qual
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>)
endfunction()
