# kelvo_generator_list(<variable> <generator> <what> <flag> <arg>...)
# Sets <variable> to the file names the generator prints for <flag>, one per
# line or separated by semicolons.
function(kelvo_generator_list variable generator what flag)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${generator} ${ARGN} ${flag}
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE error
    RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    get_filename_component(generator_name ${generator} NAME)
    message(FATAL_ERROR "${generator_name} does not name its ${what}:\n${error}")
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  set(${variable} ${listed} PARENT_SCOPE)
endfunction()

# kelvo_add_generated_sources(<STACK|APP> GENERATOR <script> ARGS <arg>... INPUTS <file>...
#                             [LISTS_EXTRAS] COMMENT <text>)
# Runs a python generator whose ARGS make it write into ${KELVO_GEN_DIR}/stack
# or ${KELVO_GEN_DIR}/app and which names its files with --list-outputs
# (relative names are taken as below that folder). With LISTS_EXTRAS it also
# names, with --list-extras, the hand-written files it reads besides INPUTS.
# The lists are asked for at configure time, so CMake configures again when
# an input changes; the files are written again only when an input changes.
# Their names go to the stack's generated headers and sources, or to the
# application's generated sources.
function(kelvo_add_generated_sources kind)
  cmake_parse_arguments(ARG "LISTS_EXTRAS" "GENERATOR;COMMENT" "ARGS;INPUTS" ${ARGN})
  if(kind STREQUAL "STACK")
    set(ARG_OUT_DIR ${KELVO_GEN_DIR}/stack)
  elseif(kind STREQUAL "APP")
    set(ARG_OUT_DIR ${KELVO_GEN_DIR}/app)
  else()
    message(FATAL_ERROR "kelvo_add_generated_sources: STACK or APP, not ${kind}")
  endif()
  if(ARG_LISTS_EXTRAS)
    kelvo_generator_list(extras ${ARG_GENERATOR} "extra inputs" --list-extras ${ARG_ARGS})
    list(APPEND ARG_INPUTS ${extras})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_GENERATOR} ${ARG_INPUTS})
  kelvo_generator_list(listed ${ARG_GENERATOR} outputs --list-outputs ${ARG_ARGS})
  set(outputs "")
  foreach(file ${listed})
    if(NOT IS_ABSOLUTE ${file})
      set(file ${ARG_OUT_DIR}/${file})
    endif()
    list(APPEND outputs ${file})
  endforeach()

  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUT_DIR}
    COMMAND ${Python3_EXECUTABLE} ${ARG_GENERATOR} ${ARG_ARGS}
    DEPENDS ${ARG_GENERATOR} ${ARG_INPUTS}
    COMMENT "${ARG_COMMENT}")

  if(kind STREQUAL "STACK")
    set(headers ${outputs})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    set(sources ${outputs})
    list(FILTER sources INCLUDE REGEX "\\.c$")
    set(KELVO_STACK_GENERATED_HEADERS ${KELVO_STACK_GENERATED_HEADERS} ${headers} PARENT_SCOPE)
    set(KELVO_STACK_GENERATED_SOURCES ${KELVO_STACK_GENERATED_SOURCES} ${sources} PARENT_SCOPE)
  else()
    set(KELVO_APP_GENERATED_SOURCES ${KELVO_APP_GENERATED_SOURCES} ${outputs} PARENT_SCOPE)
  endif()
endfunction()
