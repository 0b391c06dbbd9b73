# SPDX-License-Identifier: GPL-3.0-or-later
quillform_add_fuzzer(ilbm ${CMAKE_CURRENT_LIST_DIR}/IlbmFuzz.cpp LIBS quillform_core)
