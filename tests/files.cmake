# Every file the project writes with QSaveFile, on a disk that fills: the error
# is reported and the old file stays.
qx31_add_test(tst_fulldisk SOURCES tst_fulldisk.cpp LIBS qx31tuningcore SMALL_DISK)
