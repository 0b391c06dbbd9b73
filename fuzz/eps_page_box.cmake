# SPDX-License-Identifier: GPL-3.0-or-later
# EpsPageBox on arbitrary bytes as the PostScript stream from cairo, in pieces.
quillform_add_fuzzer(eps_page_box ${CMAKE_CURRENT_LIST_DIR}/EpsPageBoxFuzz.cpp LIBS quillform_core)
