# zrx_simconnect_manifest(<target>): embeds, in the windows-x86 build only, the manifest that
# names the simulator's 32-bit client library (a side-by-side assembly), as the program's
# RT_MANIFEST resource 1, so that LoadLibrary("SimConnect.dll") finds it. Elsewhere it does
# nothing: 64-bit programs find their SimConnect.dll without it, and POSIX has none.
set(ZRX_SIMCONNECT_MANIFEST_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/../platform/win32/simconnect-x86.manifest"
    CACHE INTERNAL "The 32-bit programs' manifest")

function(zrx_simconnect_manifest target)
  if(NOT WIN32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
  endif()
  # An assembly name is letters, digits, '.', '-' and '_'.
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" ZRX_MANIFEST_NAME "ZRX.${target}")
  set(ZRX_MANIFEST_VERSION "${ZRX_VERSION}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest")
  set(manifest "${dir}/${target}.manifest")
  configure_file("${ZRX_SIMCONNECT_MANIFEST_TEMPLATE}" "${manifest}" @ONLY)
  # 1 = the program's own manifest, 24 = RT_MANIFEST.
  file(CONFIGURE OUTPUT "${dir}/${target}-manifest.rc"
       CONTENT "1 24 \"${manifest}\"\n" @ONLY)
  target_sources(${target} PRIVATE "${dir}/${target}-manifest.rc")
  set_source_files_properties("${dir}/${target}-manifest.rc" TARGET_DIRECTORY ${target}
                              PROPERTIES OBJECT_DEPENDS "${manifest}")
endfunction()
