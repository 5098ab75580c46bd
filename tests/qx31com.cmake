# The wire protocol and the board library.
qx31_add_test(tst_protocol SOURCES tst_protocol.cpp LIBS qx31protocol qx31testbytes)
qx31_add_test(tst_qx31com SOURCES tst_qx31com.cpp LIBS qx31com_internals qx31freeport qx31testbytes NETWORK)
