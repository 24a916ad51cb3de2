# Fails when a source file includes a header of a higher layer. The layers, from
# the ground up, are the folders listed in LUMORA_LAYERS; netlib/include (the
# network library's public interface) may be included by every layer.
#   cmake -DROOT=<source dir> -DLAYERS="base;sysinfo;..." -DSTAMP=<file> -P LayerCheck.cmake
set(violations "")
foreach(layer IN LISTS LAYERS)
  list(FIND LAYERS ${layer} own_level)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.in")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" target "${line}")
      list(FIND LAYERS ${target} target_level)
      if(target_level GREATER own_level)
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        string(APPEND violations "  ${shown}: ${line} (${layer} may not include ${target})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "A lower layer includes a higher one:\n${violations}")
endif()
file(TOUCH "${STAMP}")
