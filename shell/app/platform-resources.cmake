# Platform resources of the program. Linux: a desktop entry and the hicolor icons, installed
# beside `kiv-desktop`. Windows: the resource script, which this machine compiles with mingw-w64
# windres as a check that it stays valid.

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/linux/kiv-desktop.desktop.in"
               "${CMAKE_CURRENT_BINARY_DIR}/kiv-desktop.desktop" @ONLY)
include(GNUInstallDirs)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/kiv-desktop.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES "${KIV_ICON_DIR}/${file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps"
          RENAME kiv-desktop.png)
endforeach()

# The program's target is defined after this folder, so its install rule is added once the
# whole project has been read.
function(kiv_install_program)
  install(TARGETS kiv-desktop RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endfunction()
if(KIV_BUILD_GTK)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kiv_install_program)
endif()

# The program's builds check the resource script (cmake/KivPackages.cmake finds windres).
if(KIV_BUILD_GTK)
  configure_file("${CMAKE_CURRENT_SOURCE_DIR}/windows/kiv-desktop.rc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/kiv-desktop.rc" @ONLY)
  set(res "${CMAKE_CURRENT_BINARY_DIR}/kiv-desktop.res.o")
  add_custom_command(OUTPUT "${res}"
    COMMAND "${KIV_WINDRES}" --input "${CMAKE_CURRENT_BINARY_DIR}/kiv-desktop.rc" --output "${res}"
            --output-format=coff
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/kiv-desktop.rc" "${KIV_ICON_DIR}/icon.ico"
            "${CMAKE_CURRENT_SOURCE_DIR}/windows/kiv-desktop.manifest"
    COMMENT "Checking the Windows resource script with windres"
    VERBATIM)
  add_custom_target(windows_resources ALL DEPENDS "${res}")
endif()
