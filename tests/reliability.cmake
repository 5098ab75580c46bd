# Reliability: values no plot can hold, floods, a board that vanishes, a taken
# port and bad stored addresses.
qx31_add_test(tst_reliabilityvalues SOURCES tst_reliabilityvalues.cpp LIBS qx31motors)

# The link test wraps the C library's socket calls (dlsym) and the flood test
# floods through POSIX sockets: Linux only.
if(UNIX)
    qx31_add_test(tst_reliabilitylink SOURCES tst_reliabilitylink.cpp
        LIBS qx31mainwindowprobe qx31session qx31com qx31popupmenu Qt6::Network FIXED_PORTS TIMEOUT 180)
    target_compile_definitions(tst_reliabilitylink PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>")
    add_dependencies(tst_reliabilitylink qx31sim)

    qx31_add_test(tst_flood SOURCES tst_flood.cpp LIBS qx31floodrun qx31mainwindowprobe
        FIXED_PORTS TIMEOUT 120)
endif()
