# qx31_windows_resources(TARGET DESCRIPTION): on Windows, gives the program the
# application's icon (images/qx31view.ico), version information from the
# project's version and an application manifest declaring per-monitor DPI
# awareness, compiled by the resource compiler (MinGW's windres). Elsewhere
# it does nothing.
function(qx31_windows_resources target description)
    if(NOT WIN32)
        return()
    endif()
    set(QX31_RC_NAME ${target})
    set(QX31_RC_DESCRIPTION ${description})
    set(QX31_RC_ICON ${PROJECT_SOURCE_DIR}/images/qx31view.ico)
    set(QX31_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in
        ${QX31_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in
        ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    # The compiled resources depend on the files they name.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
        OBJECT_DEPENDS "${QX31_RC_ICON};${QX31_RC_MANIFEST}")
endfunction()
