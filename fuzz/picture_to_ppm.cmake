# SPDX-License-Identifier: GPL-3.0-or-later
quillform_add_fuzzer(picture_to_ppm ${CMAKE_CURRENT_LIST_DIR}/PictureToPpmFuzz.cpp LIBS quillform_core)
