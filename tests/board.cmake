qx31_add_test(tst_showntext SOURCES tst_showntext.cpp LIBS qx31boardtext)
