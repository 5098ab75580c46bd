# The agent per robot's pieces: messages, the rotating recorder, and MQTT and
# the line protocol against the real broker and database (scripts/engines).
if(TARGET qx31fleet)
    qx31_add_test(tst_fleetmessages SOURCES tst_fleetmessages.cpp LIBS qx31fleet)
    qx31_add_test(tst_fleetrecorder SOURCES tst_fleetrecorder.cpp LIBS qx31fleet qx31engines)
    # The disk full: a 256 KiB file system mounted in a mount namespace of the
    # test's own, where that works (Linux, root).
    execute_process(COMMAND unshare -m true RESULT_VARIABLE mount_namespace_probe
        OUTPUT_QUIET ERROR_QUIET)
    if(mount_namespace_probe EQUAL 0)
        set(full_dir ${CMAKE_CURRENT_BINARY_DIR}/full)
        file(MAKE_DIRECTORY ${full_dir})
        add_test(NAME tst_fleetrecorder_diskfull
            COMMAND unshare -m sh -c "mount -t tmpfs -o size=256k tmpfs \"$0\" && exec \"$1\" diskFull"
                ${full_dir} $<TARGET_FILE:tst_fleetrecorder>)
        set_tests_properties(tst_fleetrecorder_diskfull PROPERTIES TIMEOUT 60
            ENVIRONMENT "QX31_FULL_DIR=${full_dir};QT_QPA_PLATFORM=offscreen")
    endif()
    qx31_add_test(tst_fleetengines SOURCES tst_fleetengines.cpp LIBS qx31fleet qx31engines
        NETWORK TIMEOUT 180)
endif()
if(TARGET qx31agent)
    qx31_add_test(tst_agentparts SOURCES tst_agentparts.cpp LIBS qx31agentcore qx31session qx31com)
    # Each board with its agent in a namespace of its own: where namespaces work.
    if(QX31_NETNS_LAUNCHER)
        qx31_add_test(tst_agent SOURCES tst_agent.cpp
            LIBS qx31fleet qx31engines qx31robotnamespace qx31recording TIMEOUT 240)
        target_compile_definitions(tst_agent PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>"
            QX31AGENT_PATH="$<TARGET_FILE:qx31agent>")
        add_dependencies(tst_agent qx31sim qx31agent)
        # A robot through its agent: viewers, the lease, the last will, and
        # the brokers that refuse. The session library brings the board
        # library in with RobotLink.
        qx31_add_test(tst_remoterobot SOURCES tst_remoterobot.cpp
            LIBS qx31remote qx31engines qx31robotnamespace qx31recording qx31session qx31com
            TIMEOUT 240)
        target_compile_definitions(tst_remoterobot PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>"
            QX31AGENT_PATH="$<TARGET_FILE:qx31agent>")
        add_dependencies(tst_remoterobot qx31sim qx31agent)
    endif()
endif()
# The fleet view: its judgement of motor health, its database reader and its
# widget, and the 4-board run against the real engines.
include(${CMAKE_CURRENT_SOURCE_DIR}/fleetview.cmake OPTIONAL)
