# The board session without a window, against the board library's double.
qx31_add_test(tst_boardsession SOURCES tst_boardsession.cpp
    LIBS qx31session qx31com_double qx31testsettings)
