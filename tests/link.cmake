qx31_add_test(tst_dispatch SOURCES tst_dispatch.cpp LIBS qx31mainwindowondouble)
qx31_add_test(tst_connectionstatuswidget SOURCES tst_connectionstatuswidget.cpp
    LIBS qx31mainwindowondouble qx31popupmenu)
qx31_add_test(tst_linkhealth SOURCES tst_linkhealth.cpp LIBS qx31link qx31session qx31com_double)
qx31_add_test(tst_mainwindowlink SOURCES tst_mainwindowlink.cpp
    LIBS qx31mainwindowondouble)
qx31_add_test(tst_noanswernotice SOURCES tst_noanswernotice.cpp LIBS qx31mainwindowondouble)
