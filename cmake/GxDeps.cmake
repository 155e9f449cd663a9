# The Debian packages the libraries, tests and benchmarks are built against.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(TINFO REQUIRED IMPORTED_TARGET tinfo)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)

find_path(UNISTRING_INCLUDE_DIR unigbrk.h REQUIRED)
find_library(UNISTRING_LIBRARY unistring REQUIRED)
add_library(gx::unistring UNKNOWN IMPORTED)
set_target_properties(gx::unistring PROPERTIES
  IMPORTED_LOCATION "${UNISTRING_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${UNISTRING_INCLUDE_DIR}")

# The media library's decoder; the media tests' fixture writes its files with it too.
find_package(OpenImageIO CONFIG REQUIRED)
# Debian's package configuration names OpenCV's header directory, which its development
# package does not bring: only the directories that exist are kept.
get_target_property(GX_OIIO_INCLUDES OpenImageIO::OpenImageIO INTERFACE_INCLUDE_DIRECTORIES)
set(GX_OIIO_EXISTING "")
foreach(dir ${GX_OIIO_INCLUDES})
  if(EXISTS "${dir}")
    list(APPEND GX_OIIO_EXISTING "${dir}")
  endif()
endforeach()
set_target_properties(OpenImageIO::OpenImageIO PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${GX_OIIO_EXISTING}")

if(GX_TESTS OR GX_BENCH)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  # The peer the visual checks and the visual benchmark compare with (its .pc needs glib).
  pkg_check_modules(CHAFA REQUIRED IMPORTED_TARGET chafa)
  # The sixel checks and the pixel benchmark decode and encode with libsixel.
  pkg_check_modules(SIXEL REQUIRED IMPORTED_TARGET libsixel)
  find_package(GTest REQUIRED)
endif()
if(GX_BENCH)
  find_package(benchmark REQUIRED)
endif()
