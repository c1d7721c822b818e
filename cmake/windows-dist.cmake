# The Windows programs side by side in one folder, ready to copy to a
# system: build-win/dist/quaymark.exe, quaymark-dos.exe, quaymark-tool.exe
# and quaymark-srif.exe.
set(QUAYMARK_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(QUAYMARK_DIST_PROGRAMS quaymark quaymark-dos quaymark-tool quaymark-srif)
set(QUAYMARK_DIST_COPIES)
foreach(program ${QUAYMARK_DIST_PROGRAMS})
  list(APPEND QUAYMARK_DIST_COPIES COMMAND ${CMAKE_COMMAND} -E copy_if_different
       $<TARGET_FILE:${program}> ${QUAYMARK_DIST_DIR}/)
endforeach()
add_custom_target(windows-dist ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUAYMARK_DIST_DIR}
  ${QUAYMARK_DIST_COPIES}
  COMMENT "Windows programs in ${QUAYMARK_DIST_DIR}"
  VERBATIM)
add_dependencies(windows-dist ${QUAYMARK_DIST_PROGRAMS})
