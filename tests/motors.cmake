# Widget tests of the motor message windows.
qx31_add_test(tst_messageawindow SOURCES tst_messageawindow.cpp LIBS qx31motors)
# The readout, keys, step figures and roll refresh of the motor windows.
qx31_add_test(tst_motorreadout SOURCES tst_motorreadout.cpp LIBS qx31motors)
