if(TARGET qx31fleethealth)
    qx31_add_test(tst_fleethealth SOURCES tst_fleethealth.cpp LIBS qx31fleethealth)
endif()
# Four boards with their agents, each in a namespace of its own: where
# namespaces work.
if(TARGET qx31fleethealth AND TARGET qx31agent AND QX31_NETNS_LAUNCHER)
    qx31_add_test(tst_fleetrun SOURCES tst_fleetrun.cpp
        LIBS qx31fleethealth qx31engines qx31robotnamespace TIMEOUT 120)
    target_compile_definitions(tst_fleetrun PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>"
        QX31AGENT_PATH="$<TARGET_FILE:qx31agent>")
    add_dependencies(tst_fleetrun qx31sim qx31agent)
endif()
if(TARGET qx31fleetui)
    qx31_add_test(tst_fleetview SOURCES tst_fleetview.cpp
        LIBS qx31fleetui qx31engines qx31darkpalette scope NETWORK)
    target_compile_definitions(tst_fleetview PRIVATE
        QX31_HELP_FILE="${PROJECT_SOURCE_DIR}/help/QX31View_en.html")
endif()
