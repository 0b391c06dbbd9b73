# Warnings for the project's own code, as errors. Linked PRIVATE, so nothing
# of this leaks into code that only includes our headers.
add_library(quillform_warnings INTERFACE)
target_compile_options(quillform_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wformat=2 -Wimplicit-fallthrough -Wcast-qual -Werror)
