# Photo-ID reading: the command against an in-process stand-in of the reading function, and the shared HTTP client.
if(NOT TARGET PkgConfig::cpp_httplib)
  pkg_check_modules(cpp_httplib REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
kavlo_test(gemini_test gemini_test.cpp)
target_link_libraries(gemini_test PRIVATE kavlo_gemini PkgConfig::cpp_httplib OpenSSL::Crypto)
