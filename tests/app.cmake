qx31_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS qx31mainwindowondouble)
qx31_add_test(tst_mainwindowmotors SOURCES tst_mainwindowmotors.cpp
    LIBS qx31mainwindowondouble)

qx31_add_test(tst_endtoend SOURCES tst_endtoend.cpp LIBS qx31mainwindowprobe qx31com
    FIXED_PORTS)
target_compile_definitions(tst_endtoend PRIVATE QX31SIM_PATH="$<TARGET_FILE:qx31sim>")
add_dependencies(tst_endtoend qx31sim)
