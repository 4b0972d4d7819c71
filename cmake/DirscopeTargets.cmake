# Shared compile settings and the helpers that turn a folder of sources into a
# library, a test or a benchmark without listing every file by hand.

set(DIRSCOPE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)

function(dirscope_apply_settings target)
  target_compile_options(${target} PRIVATE ${DIRSCOPE_WARNINGS})
  target_compile_definitions(${target} PRIVATE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_BYTEARRAY
    QT_DISABLE_DEPRECATED_UP_TO=0x060000)
endfunction()

# dirscope_library(NAME [DEPENDS lib...])
# Every .cpp and .h under src/NAME belongs to the static library NAME.
function(dirscope_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  dirscope_apply_settings(${name})
  dirscope_register_library(${name})
endfunction()

# Remember every library so tests and tools can link the whole program.
function(dirscope_register_library name)
  set_property(GLOBAL APPEND PROPERTY DIRSCOPE_LIBRARIES ${name})
endfunction()

# dirscope_tool(NAME SOURCES...): an executable linking every library of the program.
function(dirscope_tool name)
  get_property(libs GLOBAL PROPERTY DIRSCOPE_LIBRARIES)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${libs})
  dirscope_apply_settings(${name})
  add_dependencies(${name} dirscope_assets)
endfunction()
