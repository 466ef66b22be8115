# tf_midi_backend_option(<name> <option> <description> <pkg-config module> <Debian package> <prefix>)
#
# Declares a device backend's CMake option, looks its library up with
# pkg-config (imported target PkgConfig::<prefix>) and says at configure time
# whether the backend is on and, when it is off, why. Sets TF_BACKEND_ENABLED.
macro(tf_midi_backend_option name option description module debian_package prefix)
  option(${option} "${description}" ON)
  set(tf_backend_reason "")
  if(${option})
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
    endif()
    if(NOT ${prefix}_FOUND)
      set(tf_backend_reason "${module} not found by pkg-config (${debian_package})")
    endif()
  else()
    set(tf_backend_reason "${option}=OFF")
  endif()
  if(tf_backend_reason)
    message(STATUS "MIDI backend ${name}: off (${tf_backend_reason})")
    set(TF_BACKEND_ENABLED OFF)
  else()
    message(STATUS "MIDI backend ${name}: on (${module} ${${prefix}_VERSION})")
    set(TF_BACKEND_ENABLED ON)
  endif()
endmacro()

# tf_midi_device_backend(<name> <option> <description> <pkg-config module> <Debian package> <prefix>
#                        ENGINE <target> SOURCES <source>...)
#
# A device backend of the MIDI subsystem, in its folder under platform/midi/backends:
# its option (tf_midi_backend_option), and when it is on its two libraries: the engine
# <target> on the medium's library (SOURCES, public headers in include/), which sees
# only the backend interface's headers, and tf_midi_backend_<name>
# (src/<name>_backend.cpp), the Backend the subsystem links.
function(tf_midi_device_backend name option description module debian_package prefix)
  cmake_parse_arguments(PARSE_ARGV 6 arg "" "ENGINE" "SOURCES")
  tf_midi_backend_option(${name} ${option} "${description}" "${module}" ${debian_package} ${prefix})
  if(NOT TF_BACKEND_ENABLED)
    return()
  endif()
  find_package(Threads REQUIRED)
  add_library(${arg_ENGINE} STATIC ${arg_SOURCES})
  target_include_directories(${arg_ENGINE} PUBLIC include)
  target_link_libraries(${arg_ENGINE} PUBLIC PkgConfig::${prefix} Threads::Threads tf_midi_backend_api)
  tf_warnings(${arg_ENGINE})

  add_library(tf_midi_backend_${name} STATIC src/${name}_backend.cpp)
  target_link_libraries(tf_midi_backend_${name} PUBLIC ${arg_ENGINE} tf_midi_backend_api)
  tf_warnings(tf_midi_backend_${name})
endfunction()
