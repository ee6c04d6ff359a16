# What a Windows program carries beyond its code: a version resource
# (VERSIONINFO) in the DLL and in tabulon.exe, tabulon.exe's application
# manifest, and TabulonInterop.lib, the import library an MSVC host links,
# made from cmake/windows/TabulonInterop.def beside the GNU one (.dll.a).
enable_language(RC)

# tabulon_windows_resources(TARGET DESCRIPTION [MANIFEST template]): a version
# resource for TARGET (a DLL or an executable) and, when given, its manifest.
function(tabulon_windows_resources target description)
  cmake_parse_arguments(ARG "" "MANIFEST" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(TABULON_RC_TYPE VFT_DLL)
    set(TABULON_RC_FILE ${target}.dll)
  else()
    set(TABULON_RC_TYPE VFT_APP)
    set(TABULON_RC_FILE ${target}.exe)
  endif()
  set(TABULON_RC_NAME ${target})
  set(TABULON_RC_DESCRIPTION "${description}")
  set(TABULON_RC_MANIFEST "")
  if(ARG_MANIFEST)
    set(manifest ${CMAKE_BINARY_DIR}/${TABULON_RC_FILE}.manifest)
    configure_file(${ARG_MANIFEST} ${manifest} @ONLY)
    # 1: the manifest CreateProcess reads; 24: RT_MANIFEST.
    set(TABULON_RC_MANIFEST "1 24 \"${manifest}\"")
  endif()
  set(rc ${CMAKE_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(ARG_MANIFEST)
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${manifest})
  endif()
endfunction()

# TabulonInterop.lib, in the short import format MSVC's own lib.exe writes,
# by LLVM's dlltool. GNU dlltool's archive links too, but not into an x86
# image with /SAFESEH (Visual Studio's setting for x86 releases): its members
# do not say that they hold no exception handlers. It is the fallback.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(tabulon_dlltool_machine i386:x86-64)
else()
  set(tabulon_dlltool_machine i386)
endif()
find_program(TABULON_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
set(TABULON_MSVC_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/TabulonInterop.lib)
if(TABULON_LLVM_DLLTOOL)
  set(tabulon_make_lib ${TABULON_LLVM_DLLTOOL} -m ${tabulon_dlltool_machine}
      -d ${CMAKE_SOURCE_DIR}/cmake/windows/TabulonInterop.def -D TabulonInterop.dll
      -l TabulonInterop.lib)
else()
  message(STATUS "llvm-dlltool not found: TabulonInterop.lib made by GNU dlltool "
                 "(x86 hosts linked with /SAFESEH cannot use it)")
  # Run where the library lands, with its bare name: GNU dlltool names the
  # archive's symbols after the output path.
  set(tabulon_make_lib ${CMAKE_DLLTOOL} --machine ${tabulon_dlltool_machine}
      --input-def ${CMAKE_SOURCE_DIR}/cmake/windows/TabulonInterop.def
      --dllname TabulonInterop.dll --output-lib TabulonInterop.lib --temp-prefix TabulonInterop)
endif()
add_custom_command(OUTPUT ${TABULON_MSVC_IMPORT_LIBRARY}
  COMMAND ${tabulon_make_lib}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/windows/TabulonInterop.def
  COMMENT "Making the MSVC import library TabulonInterop.lib"
  VERBATIM)
add_custom_target(TabulonInterop_msvc_import_library ALL DEPENDS ${TABULON_MSVC_IMPORT_LIBRARY})
