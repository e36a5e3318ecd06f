# Image pipeline on libvips. Kept out of the Qt targets: glib's headers clash with Qt's keywords,
# and images.h exposes neither library.
#
# The libvips code is a module the program opens on its first image (images_module.cpp): libvips
# and the libraries its loaders pull in are most of what the program would otherwise load and
# start before its window shows. The fuzzers link it in directly, where libFuzzer sees its
# coverage from the start.
if(TOVALIS_FUZZ)
  add_library(tovalis_images STATIC ${CMAKE_CURRENT_LIST_DIR}/images.cpp ${CMAKE_CURRENT_LIST_DIR}/resample.cpp)
  target_include_directories(tovalis_images PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(tovalis_images PUBLIC tovalis_options PRIVATE PkgConfig::VIPS)
else()
  add_library(tovalis_images_vips MODULE ${CMAKE_CURRENT_LIST_DIR}/images.cpp ${CMAKE_CURRENT_LIST_DIR}/resample.cpp)
  target_include_directories(tovalis_images_vips PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(tovalis_images_vips PRIVATE tovalis_options PkgConfig::VIPS)
  # Only the function table is exported; beside the program, where it looks first.
  set_target_properties(tovalis_images_vips PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src)

  add_library(tovalis_images STATIC ${CMAKE_CURRENT_LIST_DIR}/images_module.cpp)
  target_include_directories(tovalis_images PUBLIC ${CMAKE_SOURCE_DIR}/src)
  # Installed, the module sits in the program's own library folder, found from the program's
  # place so that any prefix works.
  include(GNUInstallDirs)
  set(TOVALIS_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/tovalis)
  file(RELATIVE_PATH TOVALIS_MODULE_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${TOVALIS_MODULE_DIR})
  install(TARGETS tovalis_images_vips LIBRARY DESTINATION ${TOVALIS_MODULE_DIR})
  target_compile_definitions(tovalis_images PRIVATE
    TOVALIS_IMAGES_MODULE="$<TARGET_FILE:tovalis_images_vips>"
    TOVALIS_IMAGES_MODULE_NAME="$<TARGET_FILE_NAME:tovalis_images_vips>"
    TOVALIS_IMAGES_MODULE_INSTALLED="${TOVALIS_MODULE_FROM_BIN}/$<TARGET_FILE_NAME:tovalis_images_vips>")
  target_link_libraries(tovalis_images PUBLIC tovalis_options PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(tovalis_images tovalis_images_vips)
endif()
