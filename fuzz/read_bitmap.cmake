# SPDX-License-Identifier: GPL-3.0-or-later
# ReadBitmap on arbitrary bytes: PNM and BMP headers, bodies and cut files.
quillform_add_fuzzer(read_bitmap ${CMAKE_CURRENT_LIST_DIR}/ReadBitmapFuzz.cpp LIBS quillform_core)
