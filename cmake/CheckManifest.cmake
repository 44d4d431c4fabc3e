# cmake -DPROGRAM=<exe> -DWINDRES=<windres> -P CheckManifest.cmake
# Fails unless the program's resources hold exactly one manifest, resource 1 of type 24, and
# it names the simulator's 32-bit client library.
execute_process(COMMAND "${WINDRES}" -i "${PROGRAM}" -O rc
                OUTPUT_VARIABLE resources RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the resources of ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "\n[0-9]+ 24 /\\* RT_MANIFEST \\*/" manifests "${resources}")
list(LENGTH manifests count)
if(NOT count EQUAL 1 OR NOT manifests MATCHES "^\n1 24 ")
  message(FATAL_ERROR "${PROGRAM}: expected one manifest, resource 1; found: ${manifests}")
endif()
foreach(needed "name=\"\"Microsoft.FlightSimulator.SimConnect\"\""
               "version=\"\"10.0.61259.0\"\" processorArchitecture=\"\"x86\"\""
               "publicKeyToken=\"\"67c7c14424d61b5b\"\""
               "level=\"\"asInvoker\"\"")
  string(FIND "${resources}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: the manifest lacks ${needed}")
  endif()
endforeach()
message(STATUS "${PROGRAM}: SimConnect manifest embedded")
