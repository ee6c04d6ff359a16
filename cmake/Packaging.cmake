# Packages a user installs, made by cpack from the same build:
#   Linux:   a Debian package of the library, header, pkg-config file, CMake
#            package, tool and C# declarations (cpack -G DEB);
#   Windows: a zip of each Windows build (DLL, import library, header,
#            tabulon.exe, C# declarations), from the MinGW cross builds.
set(CPACK_PACKAGE_NAME tabulon)
set(CPACK_PACKAGE_VENDOR "TabulonInterop")
set(CPACK_PACKAGE_CONTACT "TabulonInterop maintainers <maintainers@tabulon.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Cuts HTML matrix reports into self-contained pages with an index")
set(CPACK_PACKAGE_DESCRIPTION
    "TabulonInterop is a native library with a C interface that cuts one large HTML matrix report into smaller self-contained pages plus index.html, delivered as a zip archive or a directory. This package holds the library, its header, pkg-config and CMake package files, the tabulon command-line tool and P/Invoke declarations for .NET hosts.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  math(EXPR tabulon_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(CPACK_PACKAGE_FILE_NAME "TabulonInterop-${PROJECT_VERSION}-win${tabulon_bits}")
  # One folder inside the zip, named like the zip itself.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  # The library lands in /usr/lib, where the run-time loader and pkg-config
  # look without being told.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # Depends on the libraries it links (libc, libstdc++, zlib, minizip) as
  # dpkg-shlibdeps finds them; shlibs and the ldconfig trigger for the library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()
include(CPack)
