# Every file the project writes with QSaveFile, on a disk that fills: the error
# is reported and the old file stays.
qx31_add_test(tst_fulldisk SOURCES tst_fulldisk.cpp LIBS qx31tuningcore SMALL_DISK)
qx31_add_test(tst_filejoblink SOURCES tst_filejoblink.cpp LIBS qx31filejob)
# A share that does not answer: a FUSE mount without a server, in the small
# disk's mount namespace (Linux only).
if(UNIX)
    qx31_add_test(tst_hungshare SOURCES tst_hungshare.cpp
        LIBS qx31tuningui qx31common qx31tuningcore qx31recording qx31session qx31com_double
        SMALL_DISK)
endif()
