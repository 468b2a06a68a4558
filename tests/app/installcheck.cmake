# Installs the build into a fresh prefix and checks what a desktop needs of it: the program, the
# desktop entry that notifications name, and the logo under that entry's icon name.
#   cmake -DBUILD=<build dir> -DPREFIX=<empty folder> -P installcheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(entry "${PREFIX}/share/applications/com.ubrin.varnesk.desktop")
foreach(path bin/varnesk share/applications/com.ubrin.varnesk.desktop
             share/icons/hicolor/16x16/apps/com.ubrin.varnesk.png
             share/icons/hicolor/48x48/apps/com.ubrin.varnesk.png
             share/icons/hicolor/256x256/apps/com.ubrin.varnesk.png)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(STRINGS "${entry}" lines)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Varnesk" "Exec=varnesk" "Icon=com.ubrin.varnesk")
  list(FIND lines "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
