# Recording a session and replaying it: the file format, the writer, the
# simulator's replay, and the round trip through the tool.
qx31_add_test(tst_recordingformat SOURCES tst_recordingformat.cpp LIBS qx31recording qx31testbytes)
qx31_add_test(tst_recordingwriter SOURCES tst_recordingwriter.cpp LIBS qx31recording)
qx31_add_test(tst_recordingreplay SOURCES tst_recordingreplay.cpp
    LIBS qx31recording qx31libraryclient qx31testbytes NETWORK)
target_compile_definitions(tst_recordingreplay PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>")
add_dependencies(tst_recordingreplay qx31sim)
qx31_add_test(tst_recordingmainwindow SOURCES tst_recordingmainwindow.cpp
    LIBS qx31mainwindowondouble)
qx31_add_test(tst_recordingendtoend SOURCES tst_recordingendtoend.cpp
    LIBS qx31mainwindowprobe qx31session qx31com FIXED_PORTS)
target_compile_definitions(tst_recordingendtoend PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>"
    QX31VIEW_PATH="$<TARGET_FILE:qx31view>")
add_dependencies(tst_recordingendtoend qx31sim qx31view)

# MCAP: the recorder's file against its CSV file, with our reader, qx31export,
# qx31tune and the reference reader (npm @mcap/core, installed into the build
# folder by the fixture below where node and npm are found).
qx31_add_test(tst_recordingmcap SOURCES tst_recordingmcap.cpp LIBS qx31recording)
target_compile_definitions(tst_recordingmcap PRIVATE QX31EXPORT_PATH="$<TARGET_FILE:qx31export>"
    QX31TUNE_PATH="$<TARGET_FILE:qx31tune>")
add_dependencies(tst_recordingmcap qx31export qx31tune)
find_program(QX31_NODE node)
find_program(QX31_NPM npm)
if(QX31_NODE AND QX31_NPM AND NOT CMAKE_CROSSCOMPILING)
    set(mcapcheck ${CMAKE_BINARY_DIR}/mcapcheck)
    target_compile_definitions(tst_recordingmcap PRIVATE QX31_NODE="${QX31_NODE}"
        QX31_NODE_MODULES="${mcapcheck}/node_modules"
        QX31_MCAP_CHECK="${CMAKE_CURRENT_SOURCE_DIR}/mcap/check.cjs")
    add_test(NAME mcap_reference_reader_install COMMAND ${CMAKE_COMMAND}
        -DNPM=${QX31_NPM} -DPREFIX=${mcapcheck} -P ${CMAKE_CURRENT_SOURCE_DIR}/mcap/install.cmake)
    set_tests_properties(mcap_reference_reader_install PROPERTIES
        FIXTURES_SETUP mcap_reference_reader TIMEOUT 300)
    set_tests_properties(tst_recordingmcap PROPERTIES FIXTURES_REQUIRED mcap_reference_reader)
else()
    message(STATUS "node or npm not found: tst_recordingmcap runs without the reference MCAP reader")
endif()

# Message A live as line protocol over UDP, to a socket on the loopback.
qx31_add_test(tst_liveoutput SOURCES tst_liveoutput.cpp LIBS qx31live NETWORK)
