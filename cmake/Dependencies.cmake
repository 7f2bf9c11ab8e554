# libtomcrypt, minizip and zlib for both builds, gathered in one interface target.
# Linux: Debian's packages. Windows: zlib from the mingw-w64 package, libtomcrypt and minizip
# cross-built by scripts/setup-deps.sh into TARNEL_DEPS_CACHE.
add_library(tarnel_deps INTERFACE)
find_package(Threads REQUIRED)

if(WIN32)
  set(TARNEL_DEPS_CACHE "$ENV{TARNEL_DEPS_CACHE}")
  if(NOT TARNEL_DEPS_CACHE)
    set(TARNEL_DEPS_CACHE /var/cache/tarnel-deps)
  endif()
  set(TOMCRYPT_LIB ${TARNEL_DEPS_CACHE}/lib/libtomcrypt.a)
  set(MINIZIP_LIB ${TARNEL_DEPS_CACHE}/lib/libminizip.a)
  foreach(lib ${TOMCRYPT_LIB} ${MINIZIP_LIB})
    if(NOT EXISTS ${lib})
      message(FATAL_ERROR "${lib} is missing: run scripts/setup-deps.sh first")
    endif()
  endforeach()
  find_library(ZLIB_LIB NAMES libz.a z REQUIRED)
  target_include_directories(tarnel_deps SYSTEM INTERFACE
    ${TARNEL_DEPS_CACHE}/include/tomcrypt ${TARNEL_DEPS_CACHE}/include/minizip)
  target_link_libraries(tarnel_deps INTERFACE ${MINIZIP_LIB} ${ZLIB_LIB} ${TOMCRYPT_LIB}
    Threads::Threads ws2_32 shlwapi shell32 ole32 comctl32 user32 gdi32 advapi32 psapi)
  # One self-contained .exe per program: it must run from a stick on a machine with nothing installed.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  find_package(ZLIB REQUIRED)
  # The programs copied onto a medium must start on a machine without these libraries: all but
  # the C library's own are linked in. The sanitizer and fuzz builds use the system's.
  option(TARNEL_PORTABLE_PROGRAMS "Link every library but the C library's into the programs" ON)
  if(TARNEL_PORTABLE_PROGRAMS AND NOT TARNEL_SANITIZE AND NOT TARNEL_TSAN AND NOT TARNEL_FUZZ)
    foreach(name tomcrypt minizip z)
      find_library(TARNEL_STATIC_${name} NAMES lib${name}.a REQUIRED)
    endforeach()
    target_include_directories(tarnel_deps SYSTEM INTERFACE ${TOMCRYPT_INCLUDE_DIRS} ${MINIZIP_INCLUDE_DIRS})
    target_compile_options(tarnel_deps INTERFACE ${TOMCRYPT_CFLAGS_OTHER} ${MINIZIP_CFLAGS_OTHER})
    target_link_libraries(tarnel_deps INTERFACE ${TARNEL_STATIC_minizip} ${TARNEL_STATIC_z} ${TARNEL_STATIC_tomcrypt}
      Threads::Threads)
    add_link_options(-static-libgcc -static-libstdc++)
  else()
    target_link_libraries(tarnel_deps INTERFACE PkgConfig::TOMCRYPT PkgConfig::MINIZIP ZLIB::ZLIB
      Threads::Threads)
  endif()
endif()
