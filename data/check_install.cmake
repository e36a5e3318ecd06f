# Installs the build tree into a scratch prefix and checks that every file a desktop looks for
# is where it looks: cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(expected
  bin/tovalis
  share/applications/tovalis.desktop
  share/metainfo/io.github.tovalis.Tovalis.metainfo.xml
  share/icons/hicolor/scalable/apps/tovalis.svg)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/tovalis.png)
endforeach()
foreach(f IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The image module, in the program's library folder (its name under lib depends on the platform).
file(GLOB_RECURSE module ${PREFIX}/lib*/libtovalis_images_vips.so)
if(NOT module MATCHES "/tovalis/libtovalis_images_vips.so$")
  message(FATAL_ERROR "image module not installed in a tovalis library folder: '${module}'")
endif()
# What the program opens only when it needs it is not among the libraries it starts with: libvips
# (in the image module) and libcurl (opened on the first request).
find_program(OBJDUMP objdump REQUIRED)
execute_process(COMMAND ${OBJDUMP} -p ${PREFIX}/bin/tovalis OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed: ${status}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
if(NOT needed MATCHES "libQt6Widgets")
  message(FATAL_ERROR "objdump listed no libraries the program needs: '${needed}'")
endif()
if(needed MATCHES "libcurl|libvips")
  message(FATAL_ERROR "the program is linked to what it should open later: '${needed}'")
endif()
# The rendered icons have the size their folder promises (PNG width and height at bytes 16-23).
foreach(size 16 256)
  file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/tovalis.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 16 dimensions)
  string(SUBSTRING "${dimensions}" 0 8 w)
  string(SUBSTRING "${dimensions}" 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  if(NOT w EQUAL size OR NOT h EQUAL size)
    message(FATAL_ERROR "the ${size}x${size} icon is ${w}x${h}")
  endif()
endforeach()
message(STATUS "installed: ${expected}")
