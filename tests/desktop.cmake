# The studio window: the shell's own rules as C++ tests, and the real kavlo_desktop test build driven through
# WebKitWebDriver under Xvfb.
if(NOT TARGET kavlo_platform_neutral)
  return()
endif()

kavlo_test(platform_test desktop/platform_test.cpp)
target_link_libraries(platform_test PRIVATE kavlo_platform_neutral)

if(NOT KAVLO_TEST_BUILD OR NOT TARGET kavlo_desktop)
  return()
endif()
find_program(KAVLO_XVFB_RUN xvfb-run REQUIRED)
find_program(KAVLO_WEBKIT_WEBDRIVER WebKitWebDriver REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME desktop_window
  COMMAND ${KAVLO_XVFB_RUN} -a ${CMAKE_COMMAND} -E env GSETTINGS_BACKEND=memory
          ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/test_window.py
          --app $<TARGET_FILE:kavlo_desktop> --artifacts ${CMAKE_BINARY_DIR}/test-artifacts
          "--service-url=${KAVLO_SERVICE_URL}")
set_tests_properties(desktop_window PROPERTIES LABELS desktop RESOURCE_LOCK display TIMEOUT 600)

add_test(NAME desktop_start_up_failure
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/test_start_up.py
          --damaged $<TARGET_FILE:kavlo_desktop_damaged_front_end>)
set_tests_properties(desktop_start_up_failure PROPERTIES LABELS desktop)

# The first delivery end to end in the real window, against the local studio service the page was built for
# (data folder <build>/studio-data, port 54329); skipped when the page was built for another service.
add_test(NAME desktop_raw_delivery
  COMMAND ${KAVLO_XVFB_RUN} -a -s "-screen 0 1920x2400x24" ${CMAKE_COMMAND} -E env GSETTINGS_BACKEND=memory
          ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/raw_delivery_test.py
          --app $<TARGET_FILE:kavlo_desktop> --service ${PROJECT_SOURCE_DIR}/service/bin/kavlo-service
          --data ${CMAKE_BINARY_DIR}/studio-data --artifacts ${CMAKE_BINARY_DIR}/test-artifacts
          "--service-url=${KAVLO_SERVICE_URL}" "--publishable-key=${KAVLO_PUBLISHABLE_KEY}")
set_tests_properties(desktop_raw_delivery PROPERTIES
  LABELS desktop RESOURCE_LOCK "display;studio_service" TIMEOUT 600 SKIP_RETURN_CODE 77)
