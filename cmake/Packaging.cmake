# Packages a user installs, made by cpack from the same build:
#   Linux:   Debian packages split as Debian splits a library (cpack -G DEB):
#            libtabuloninterop1     the shared library (component "runtime")
#            libtabuloninterop-dev  header, pkg-config and CMake package files,
#                                   C# declarations ("dev")
#            tabulon                the tool, its manual page and bash
#                                   completion ("tool")
#   Windows: a zip of each Windows build (DLL, import library, header,
#            tabulon.exe, C# declarations), from the MinGW cross builds.
set(CPACK_PACKAGE_NAME tabulon)
set(CPACK_PACKAGE_VENDOR "TabulonInterop")
set(CPACK_PACKAGE_CONTACT "TabulonInterop maintainers <maintainers@tabulon.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Cuts HTML matrix reports into self-contained pages with an index")
  math(EXPR tabulon_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(CPACK_PACKAGE_FILE_NAME "TabulonInterop-${PROJECT_VERSION}-win${tabulon_bits}")
  # One folder inside the zip, named like the zip itself.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  # The library lands in /usr/lib, where the run-time loader and pkg-config
  # look without being told.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
  # Depends on the libraries each package links (libc, libstdc++, zlib,
  # minizip) as dpkg-shlibdeps finds them; the tool's dependency on the
  # library of this build comes from the component dependency below.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The tool's library is this build's own, not yet a package dpkg knows.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}")
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

  # Each package's description: a synopsis line, then the text (wrapped for
  # Debian's 80 columns) that all three share, then the package's own part.
  # No CPACK_PACKAGE_DESCRIPTION_SUMMARY here: cpack would put it in front
  # of every synopsis.
  set(tabulon_about
      "TabulonInterop is a native library with a C interface that cuts one\n"
      "large HTML matrix report into smaller self-contained pages plus\n"
      "index.html, delivered as a zip archive or a directory. Reports are\n"
      "streamed, never loaded whole.\n.\n")
  string(CONCAT tabulon_about ${tabulon_about})

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtabuloninterop1)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
      "HTML matrix report cutter - shared library\n${tabulon_about}This package holds the shared library.")
  # The shlibs file for hosts' dpkg-shlibdeps, and the ldconfig trigger
  # instead of maintainer scripts that call ldconfig (which cpack would add:
  # debian/drop_ldconfig_calls.cmake takes them out again).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/debian/triggers")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian/drop_ldconfig_calls.cmake")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtabuloninterop-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  string(CONCAT CPACK_COMPONENT_DEV_DESCRIPTION
      "HTML matrix report cutter - development files\n${tabulon_about}"
      "This package holds what building a host needs: the C header, the\n"
      "pkg-config file, the CMake package (find_package(TabulonInterop)) and\n"
      "P/Invoke declarations for .NET hosts.")
  set(CPACK_COMPONENT_DEV_DEPENDS runtime)

  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tabulon)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
  string(CONCAT CPACK_COMPONENT_TOOL_DESCRIPTION
      "HTML matrix report cutter - command-line tool\n${tabulon_about}"
      "This package holds the tabulon command, its manual page and bash\n"
      "completion.")
  set(CPACK_COMPONENT_TOOL_DEPENDS runtime)

  # Each package's copyright file and Debian changelog.
  set(tabulon_changelog "${CMAKE_BINARY_DIR}/changelog.Debian.gz")
  add_custom_command(OUTPUT "${tabulon_changelog}"
    COMMAND sh -c "gzip -9nc '${CMAKE_CURRENT_LIST_DIR}/debian/changelog' > '${tabulon_changelog}'"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/debian/changelog" VERBATIM)
  add_custom_target(tabulon_debian_changelog ALL DEPENDS "${tabulon_changelog}")
  foreach(component_package runtime:libtabuloninterop1 dev:libtabuloninterop-dev tool:tabulon)
    string(REPLACE ":" ";" pair "${component_package}")
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES "${CMAKE_CURRENT_LIST_DIR}/debian/copyright" "${tabulon_changelog}"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()
include(CPack)
