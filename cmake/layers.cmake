# Each layer is reached as "layer/header.h" through a folder of the build tree
# that holds that layer alone, so a library sees the headers of the layers it
# links and no others. scripts/check-layers keeps the order. The layers of
# src/ by default; ROOT names another parent folder (the service's).
function(vantrel_layer_includes target layer)
  cmake_parse_arguments(L "" "ROOT" "" ${ARGN})
  if(NOT L_ROOT)
    set(L_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(root ${PROJECT_BINARY_DIR}/layers/${layer})
  if(NOT EXISTS ${root}/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${L_ROOT}/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
