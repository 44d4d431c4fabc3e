# zrx_library(name DIR dir DEPS ...): a static library of every .cpp in a folder.
function(zrx_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# zrx_program(name SOURCES ... DEPS ...): one shipped program. On Windows it is a GUI-subsystem
# program (no console window), linked statically, with the resource files given.
function(zrx_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;RESOURCES" ${ARGN})
  if(WIN32)
    add_executable(${name} WIN32 ${ARG_SOURCES} ${ARG_RESOURCES})
    target_link_options(${name} PRIVATE -static -mwindows)
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# zrx_test(name SOURCES ... DEPS ...): a GoogleTest suite; on Windows it runs under wine64
# through the emulator that the preset names.
function(zrx_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# zrx_version_resource(target DESCRIPTION text): gives a Windows program a version resource
# (VERSIONINFO) made from the project version (cmake/Version.cmake).
function(zrx_version_resource target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(ZRX_RC_NAME "${target}")
  set(ZRX_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
