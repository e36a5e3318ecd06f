# Own main: libvips must be started once, before any test spawns threads.
add_executable(images_tests ${CMAKE_CURRENT_LIST_DIR}/images_test.cpp)
target_link_libraries(images_tests PRIVATE tovalis_images tovalis_options GTest::gtest Threads::Threads)
target_compile_definitions(images_tests PRIVATE TOVALIS_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/../data")
gtest_discover_tests(images_tests PROPERTIES LABELS unit)
