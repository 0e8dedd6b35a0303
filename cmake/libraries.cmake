# The libraries the project is built from: one per folder, and one per platform
# backend. Each is built with the warnings of warnings.cmake.

# A folder's library: every .cpp of the folder, or just its headers while it has
# no sources yet.
function(gundo_folder_library target sources)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN})
    gundo_set_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# A platform backend's library, from the sources it lists. A backend without
# sources is a mistake in the build, not a library to link, so it stops the
# configuration here rather than the link later.
function(gundo_backend_library target)
  if(NOT ARGN)
    message(FATAL_ERROR "${target}: a platform backend needs its sources listed")
  endif()
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC gundo_platform)
  gundo_set_warnings(${target})
endfunction()
