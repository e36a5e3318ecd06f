# Image pipeline on libvips. Kept out of the Qt targets: glib's headers clash with Qt's keywords,
# and images.h exposes neither library.
add_library(tovalis_images STATIC ${CMAKE_CURRENT_LIST_DIR}/images.cpp)
target_include_directories(tovalis_images PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tovalis_images PUBLIC tovalis_options PRIVATE PkgConfig::VIPS)
