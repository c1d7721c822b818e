# Read by cpack before it builds the Debian package. The package's Depends
# are computed from the programs by dpkg-shlibdeps, and cpack looks at the
# programs with file first. Without dpkg-shlibdeps cpack would go on and
# build a package without Depends, which installs where it cannot run; so
# it stops here, and says what to install, when either tool is missing.
# Both are looked for on the PATH only, as a shell would find them.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(on_path_only NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH NO_PACKAGE_ROOT_PATH)
  find_program(QUAYMARK_SHLIBDEPS dpkg-shlibdeps ${on_path_only})
  if(NOT QUAYMARK_SHLIBDEPS)
    message(FATAL_ERROR "The package's Depends cannot be computed without dpkg-shlibdeps: install dpkg-dev "
                        "(as root: .ci/install-packages package), then build the package again.")
  endif()
  find_program(QUAYMARK_FILE file ${on_path_only})
  if(NOT QUAYMARK_FILE)
    message(FATAL_ERROR "The package cannot be built without the file utility: install file "
                        "(as root: .ci/install-packages package), then build the package again.")
  endif()
endif()
