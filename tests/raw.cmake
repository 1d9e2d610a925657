# The RAW delivery core: name keys, folder scan, verified copy.
kavlo_test(raw_test raw_names_test.cpp raw_scan_test.cpp raw_copy_test.cpp)
