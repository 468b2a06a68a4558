# Every target links varnesk_options: the language level, warnings and Qt's strict modes.
add_library(varnesk_options INTERFACE)
target_compile_features(varnesk_options INTERFACE cxx_std_20)
target_compile_options(varnesk_options INTERFACE -Wall -Wextra)
target_compile_definitions(varnesk_options INTERFACE
  QT_NO_KEYWORDS
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  VARNESK_VERSION="${PROJECT_VERSION}"
  VARNESK_BUILD_NUMBER="${VARNESK_BUILD_NUMBER}"
)

# Hand-written sources are held to a stricter set; the moc, rcc and QML cache sources that Qt
# generates are not ours to fix and keep the set above. A warning fails the build, except in the
# sanitizer and fuzz builds: their instrumentation (and clang, for fuzzing) adds flow warnings on
# sound code, which are shown there but do not stop it.
set(VARNESK_STRICT_WARNINGS -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
if(NOT VARNESK_SANITIZE AND NOT VARNESK_FUZZ)
  list(APPEND VARNESK_STRICT_WARNINGS -Werror)
endif()
function(varnesk_strict_sources)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${VARNESK_STRICT_WARNINGS})
endfunction()

# A static library per layer. Sources are every .cpp/.h below the folder, so adding a file needs
# no edit here; EXCLUDE names files of the folder that belong to another target. PUBLIC names what
# the layer's headers include, PRIVATE what only its sources include. CORE_PCH builds the layer
# with the precompiled Qt Core/Network, JSON and task header (VARNESK_CORE_PCH) and links what
# that header includes.
function(varnesk_add_layer name)
  cmake_parse_arguments(ARG "CORE_PCH" "" "PUBLIC;PRIVATE;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/(linux|windows)/")
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    file(GLOB_RECURSE os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.h)
  else()
    file(GLOB_RECURSE os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.h)
  endif()
  list(APPEND sources ${os_sources} ${ARG_EXTRA_SOURCES})
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  varnesk_strict_sources(${cpp_sources})
  if(NOT cpp_sources)
    # A layer that has no code yet still links, so the graph above it stays the same.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE varnesk_options ${ARG_PUBLIC})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(${name} PUBLIC varnesk_options ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_CORE_PCH)
    target_precompile_headers(${name} PRIVATE ${VARNESK_CORE_PCH})
    target_link_libraries(${name} PRIVATE ${VARNESK_CORE_PCH_LIBS})
  endif()
endfunction()

# A feature folder: its layer (as above, with CORE_PCH) and, with URI, its QML module
# Varnesk.<URI> built into the library without a plug-in (the folder's register function runs its
# type registration). IMPORTS are the modules its importers get with it.
function(varnesk_add_feature name)
  cmake_parse_arguments(ARG "" "URI" "PUBLIC;PRIVATE;IMPORTS;QML_FILES" ${ARGN})
  varnesk_add_layer(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} CORE_PCH)
  if(NOT ARG_URI)
    return()
  endif()
  set(module_args)
  if(ARG_IMPORTS)
    list(APPEND module_args IMPORTS ${ARG_IMPORTS})
  endif()
  if(ARG_QML_FILES)
    list(APPEND module_args QML_FILES ${ARG_QML_FILES})
  endif()
  qt_add_qml_module(${name}
    URI Varnesk.${ARG_URI}
    VERSION 1.0
    NO_PLUGIN
    OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/qml/Varnesk/${ARG_URI}
    ${module_args})
endfunction()
