# SPDX-License-Identifier: GPL-3.0-or-later
# quillform-trace's ParseCommandLine on arbitrary arguments (split at NUL bytes).
quillform_add_fuzzer(cli_options ${CMAKE_CURRENT_LIST_DIR}/CliOptionsFuzz.cpp LIBS quillform_cli)
