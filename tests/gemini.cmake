# Photo-ID reading: the command against an in-process stand-in of the reading function, the shared HTTP client,
# and a real reading by the local studio service.
if(NOT TARGET PkgConfig::cpp_httplib)
  pkg_check_modules(cpp_httplib REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
kavlo_test(gemini_test gemini_test.cpp)
target_link_libraries(gemini_test PRIVATE kavlo_gemini PkgConfig::cpp_httplib OpenSSL::Crypto)

kavlo_test(gemini_service_test gemini_service_test.cpp)
target_compile_definitions(gemini_service_test PRIVATE KAVLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
