# Warnings are on for everything the project compiles; kz_warnings is linked privately.
add_library(kz_warnings INTERFACE)
target_compile_options(kz_warnings INTERFACE -Wall -Wextra -Wpedantic)
