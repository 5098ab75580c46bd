# Widget tests of the motor message windows.
qx31_add_test(tst_messageawindow SOURCES tst_messageawindow.cpp LIBS qx31motors)
