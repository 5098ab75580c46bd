# The desktop's side of a robot reached through a broker: the secret store
# against a real one (a D-Bus session bus and GNOME Keyring of the test's own).
if(TARGET qx31remote)
    find_package(Qt6 COMPONENTS DBus)
    if(TARGET Qt6::DBus)
        qx31_add_test(tst_secretstore SOURCES tst_secretstore.cpp
            LIBS qx31remote qx31session qx31com_double qx31secretservice Qt6::DBus TIMEOUT 120)
    endif()
endif()
# The broker dialog and two robots' windows in the main window, each robot a
# simulated board with its agent in a namespace of its own.
if(TARGET qx31remoteui AND TARGET qx31agent AND QX31_NETNS_LAUNCHER AND TARGET Qt6::DBus)
    qx31_add_test(tst_remoteui SOURCES tst_remoteui.cpp
        LIBS qx31mainwindowondouble qx31remoteui qx31remote qx31fleet qx31engines
            qx31robotnamespace qx31secretservice qx31popupmenu qx31recording qx31tuningcore qx31tuningui qx31fleetui
            TIMEOUT 180)
    target_compile_definitions(tst_remoteui PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>"
        QX31AGENT_PATH="$<TARGET_FILE:qx31agent>")
    add_dependencies(tst_remoteui qx31sim qx31agent)
endif()
