# Tuning in the tool: the kept samples, the step watch, the settings the tool
# set and the tuning files without a window; the panel in a main window
# against the board library's double.
qx31_add_test(tst_tuningfile SOURCES tst_tuningfile.cpp LIBS qx31tuningcore)
qx31_add_test(tst_tuningdata SOURCES tst_tuningdata.cpp LIBS qx31tuningcore qx31session qx31com_double
    qx31testsettings)
qx31_add_test(tst_tuningpanel SOURCES tst_tuningpanel.cpp LIBS qx31mainwindowondouble)
# The panel's frequency response on the simulated board's samples.
qx31_add_test(tst_bodepanel SOURCES tst_bodepanel.cpp LIBS qx31tuningui qx31session qx31com_double
    qx31simulatedtuning qx31testsettings)
