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
