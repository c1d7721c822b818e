# GoogleTest for a cross build, made from its sources with the target's
# compiler. It is compiled without the project's warning flags, and its
# headers count as system headers, as an installed GoogleTest's do.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
if(NOT EXISTS ${QUAYMARK_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in '${QUAYMARK_GTEST_SOURCE}' "
                      "(set QUAYMARK_GTEST_SOURCE; Debian's package googletest has them)")
endif()
add_subdirectory(${QUAYMARK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main)
  set_target_properties(${lib} PROPERTIES COMPILE_OPTIONS "")
  get_target_property(inc ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${lib} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${inc}")
endforeach()
add_library(GTest::gtest ALIAS gtest)
add_library(GTest::gtest_main ALIAS gtest_main)
