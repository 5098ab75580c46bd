# The agent per robot's pieces: messages, the rotating recorder, and MQTT and
# the line protocol against the real broker and database (scripts/engines).
if(TARGET qx31fleet)
    qx31_add_test(tst_fleetmessages SOURCES tst_fleetmessages.cpp LIBS qx31fleet)
    qx31_add_test(tst_fleetrecorder SOURCES tst_fleetrecorder.cpp LIBS qx31fleet qx31engines)
    qx31_add_test(tst_fleetengines SOURCES tst_fleetengines.cpp LIBS qx31fleet qx31engines
        NETWORK TIMEOUT 180)
endif()
