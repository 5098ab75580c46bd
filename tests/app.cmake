qx31_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS qx31mainwindowondouble)
qx31_add_test(tst_mainwindowmotors SOURCES tst_mainwindowmotors.cpp
    LIBS qx31mainwindowondouble)
qx31_add_test(tst_windowfit SOURCES tst_windowfit.cpp LIBS qx31mainwindowondouble)

qx31_add_test(tst_endtoend SOURCES tst_endtoend.cpp LIBS qx31mainwindowprobe qx31session qx31com
    FIXED_PORTS)
target_compile_definitions(tst_endtoend PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>")
add_dependencies(tst_endtoend qx31sim)

# Help and version are answered on a machine without a display: no platform
# chosen, no X11 or Wayland display to be found.
# On Windows a program with a window answers them in a message box instead.
if(NOT WIN32)
    foreach(option help version)
        if(option STREQUAL help)
            set(expected "Usage: .*--record <file>")
        else()
            set(expected "qx31view 1\\.0\\.3 Build 20130923")
        endif()
        add_test(NAME qx31view_${option}_without_display
            COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:qx31view> -DARGS=--${option}
                -DEXPECT=${expected} -P ${CMAKE_CURRENT_SOURCE_DIR}/expectoutput.cmake)
        set(home ${QX31_TEST_CONFIG}/qx31view_${option}_without_display)
        set_tests_properties(qx31view_${option}_without_display PROPERTIES TIMEOUT 30
            ENVIRONMENT "XDG_CONFIG_HOME=${home};HOME=${home}"
            ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:;DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
    endforeach()
endif()
qx31_add_test(tst_startuprestore SOURCES tst_startuprestore.cpp LIBS qx31mainwindowondouble)
qx31_add_test(tst_keysetup SOURCES tst_keysetup.cpp LIBS qx31mainwindowondouble)
