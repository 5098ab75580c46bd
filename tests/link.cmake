qx31_add_test(tst_dispatch SOURCES tst_dispatch.cpp LIBS qx31mainwindowprobe qx31com_double)
qx31_add_test(tst_connectionstatuswidget SOURCES tst_connectionstatuswidget.cpp
    LIBS qx31mainwindowprobe qx31com_double)
