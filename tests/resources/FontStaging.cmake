# Checks that the view library cannot be built without the pinned fonts being staged first, so
# that a program built on its own (one test, a probe) draws Chinese with the fallback face instead
# of boxes. Asks the build tool what building kit_ui alone would run, without running it.
#   cmake -DBINARY_DIR=<build folder> -DGENERATOR=<generator> -DMAKE_PROGRAM=<make or ninja> -P FontStaging.cmake
if(GENERATOR MATCHES "Makefiles")
  # A dry run still walks into the makefiles of every target kit_ui depends on.
  execute_process(COMMAND ${MAKE_PROGRAM} -n kit_ui
                  WORKING_DIRECTORY ${BINARY_DIR}
                  OUTPUT_VARIABLE plan ERROR_VARIABLE errors RESULT_VARIABLE status)
elseif(GENERATOR STREQUAL "Ninja")
  # Every object of kit_ui waits for this phony target, which waits for kit_ui's dependencies.
  execute_process(COMMAND ${MAKE_PROGRAM} -t query cmake_object_order_depends_target_kit_ui
                  WORKING_DIRECTORY ${BINARY_DIR}
                  OUTPUT_VARIABLE plan ERROR_VARIABLE errors RESULT_VARIABLE status)
else()
  message("Not checked with the generator ${GENERATOR}")
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${MAKE_PROGRAM} could not say what building kit_ui runs: ${errors}")
endif()
if(NOT plan MATCHES "nb_bundle_fonts")
  message(FATAL_ERROR "Building kit_ui alone does not stage the fonts (nb_bundle_fonts)")
endif()
