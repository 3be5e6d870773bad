# What the Windows zip holds, included by packaging/packaging.cmake: a flat
# folder with spikewatch.exe, README.md and LICENSE (the MIT licence asks to
# travel with the program). The text files get CR LF line ends, as Windows
# editors expect. The program is linked statically so that it needs none of
# the MinGW runtime DLLs (libstdc++, libgcc, winpthread), which the zip does
# not carry.
if(MINGW)
  target_link_options(spikewatch PRIVATE -static)
endif()
install(TARGETS spikewatch RUNTIME DESTINATION .)

set(zip_text_dir ${PROJECT_BINARY_DIR}/zip_texts)
set(zip_texts)
foreach(name README.md LICENSE)
  add_custom_command(OUTPUT ${zip_text_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${name} -DOUT=${zip_text_dir}/${name}
            -P ${PROJECT_SOURCE_DIR}/win32/to_crlf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${name} ${PROJECT_SOURCE_DIR}/win32/to_crlf.cmake
    VERBATIM)
  list(APPEND zip_texts ${zip_text_dir}/${name})
endforeach()
add_custom_target(spikewatch_zip_texts ALL DEPENDS ${zip_texts})
install(FILES ${zip_texts} DESTINATION .)
