# The product's version has one source: project(zrx VERSION ...) in the top CMakeLists.txt.
# From it come the programs' version resources (and through them the About texts and the log
# headers), the 32-bit programs' manifests and the release package's file name.
#   ZRX_VERSION            "1.0.0.0": the text the About messages show and the package carries
#   ZRX_VERSION_MAJOR ... ZRX_VERSION_TWEAK   the four numbers, absent parts 0
#   ZRX_FILE_VERSION_TEXT  "1, 0, 0, 0": the "FileVersion" text of the version resources
foreach(part MAJOR MINOR PATCH TWEAK)
  set(ZRX_VERSION_${part} "${PROJECT_VERSION_${part}}")
  if(ZRX_VERSION_${part} STREQUAL "")
    set(ZRX_VERSION_${part} 0)
  endif()
  # Version resources and manifests hold each part in 16 bits.
  if(ZRX_VERSION_${part} GREATER 65535)
    message(FATAL_ERROR "version part ${ZRX_VERSION_${part}} of ${PROJECT_VERSION} is over 65535")
  endif()
endforeach()
set(ZRX_VERSION "${ZRX_VERSION_MAJOR}.${ZRX_VERSION_MINOR}.${ZRX_VERSION_PATCH}.${ZRX_VERSION_TWEAK}")
set(ZRX_FILE_VERSION_TEXT
    "${ZRX_VERSION_MAJOR}, ${ZRX_VERSION_MINOR}, ${ZRX_VERSION_PATCH}, ${ZRX_VERSION_TWEAK}")
