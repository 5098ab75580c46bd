# The agent per robot's pieces: messages, the rotating recorder, and MQTT and
# the line protocol against the real broker and database (scripts/engines).
if(TARGET qx31fleet)
    qx31_add_test(tst_fleetmessages SOURCES tst_fleetmessages.cpp LIBS qx31fleet)
    qx31_add_test(tst_fleetrecorder SOURCES tst_fleetrecorder.cpp LIBS qx31fleet qx31engines)
    qx31_add_test(tst_fleetengines SOURCES tst_fleetengines.cpp LIBS qx31fleet qx31engines
        NETWORK TIMEOUT 180)
endif()
if(TARGET qx31agent)
    qx31_add_test(tst_agentparts SOURCES tst_agentparts.cpp LIBS qx31agentcore qx31session qx31com)
    qx31_add_test(tst_agent SOURCES tst_agent.cpp
        LIBS qx31fleet qx31engines qx31robotnamespace qx31recording TIMEOUT 240)
    target_compile_definitions(tst_agent PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>"
        QX31AGENT_PATH="$<TARGET_FILE:qx31agent>")
    add_dependencies(tst_agent qx31sim qx31agent)
endif()
