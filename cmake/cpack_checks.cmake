# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE, set in cmake/install.cmake).

if(CPACK_GENERATOR STREQUAL "DEB")
  # Without these CPack leaves the shared libraries out of Depends, and says so only in passing.
  find_program(crs_shlibdeps dpkg-shlibdeps)
  find_program(crs_file file)
  if(NOT crs_shlibdeps OR NOT crs_file)
    message(FATAL_ERROR "The package's library dependencies need dpkg-shlibdeps and file "
      "(Debian packages dpkg-dev and file)")
  endif()
endif()

if(CPACK_CRS_SANITIZE)
  set(crs_build "a ${CPACK_CRS_BUILD_TYPE} build with sanitizers")
elseif(NOT CPACK_CRS_BUILD_TYPE STREQUAL "Release")
  set(crs_build "a ${CPACK_CRS_BUILD_TYPE} build")
endif()
if(crs_build)
  message(WARNING "Packaging ${crs_build}: a package for users is made from a Release build "
    "without sanitizers, as scripts/package.sh makes it")
endif()
