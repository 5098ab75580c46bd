# The desktop's side of a robot reached through a broker: the secret store
# against a real one (a D-Bus session bus and GNOME Keyring of the test's own).
if(TARGET qx31remote)
    find_package(Qt6 COMPONENTS DBus)
    if(TARGET Qt6::DBus)
        qx31_add_test(tst_secretstore SOURCES tst_secretstore.cpp
            LIBS qx31remote qx31session qx31com_double qx31secretservice Qt6::DBus TIMEOUT 120)
    endif()
endif()
