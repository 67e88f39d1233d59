# What the Windows build takes from elsewhere. Debian ships these libraries
# for Linux only, so the Windows build compiles them from the very source
# packages Debian builds its own from, downloaded from Debian's archive and
# checked against the archive's SHA-256 before anything is unpacked.
include(FetchContent)
enable_language(C)

FetchContent_Declare(razirov_zstd_source
  URL https://deb.debian.org/debian/pool/main/libz/libzstd/libzstd_1.5.4+dfsg2.orig.tar.xz
  URL_HASH SHA256=8cf4bbb65e77ec348d052c8d6230eba66d435bddf64c8b5be2fcb16880c19953
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
FetchContent_Declare(razirov_simdjson_source
  URL https://deb.debian.org/debian/pool/main/s/simdjson/simdjson_3.0.1.orig.tar.gz
  URL_HASH SHA256=156b1bc5eb0561b2bd166b46d191fd3d95a3e709cc63761477d3b7aec2b6e9ed
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
FetchContent_GetProperties(razirov_zstd_source)
if(NOT razirov_zstd_source_POPULATED)
  FetchContent_Populate(razirov_zstd_source)
endif()
FetchContent_GetProperties(razirov_simdjson_source)
if(NOT razirov_simdjson_source_POPULATED)
  FetchContent_Populate(razirov_simdjson_source)
endif()

# zstd: the library's C sources without the legacy formats, the dictionary
# builder and the assembly decoder loop (plain C is as correct, a bit slower).
set(zstd_lib ${razirov_zstd_source_SOURCE_DIR}/lib)
file(GLOB RAZIROV_ZSTD_SOURCES ${zstd_lib}/common/*.c ${zstd_lib}/compress/*.c
  ${zstd_lib}/decompress/*.c)
add_library(razirov_zstd STATIC ${RAZIROV_ZSTD_SOURCES})
target_include_directories(razirov_zstd SYSTEM PUBLIC ${zstd_lib})
target_compile_definitions(razirov_zstd PRIVATE ZSTD_DISABLE_ASM ZSTD_MULTITHREAD=0
  ZSTD_LEGACY_SUPPORT=0)
target_compile_options(razirov_zstd PRIVATE -O2 -w)

# simdjson: its single-file build.
set(simdjson_single ${razirov_simdjson_source_SOURCE_DIR}/singleheader)
add_library(razirov_simdjson STATIC ${simdjson_single}/simdjson.cpp)
target_include_directories(razirov_simdjson SYSTEM PUBLIC ${simdjson_single})
target_compile_options(razirov_simdjson PRIVATE -O2 -w)

# nlohmann json is header-only: Debian's copy serves both builds. Only its own
# folder is put on the include path, never the Linux system's include folder.
set(RAZIROV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${RAZIROV_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${RAZIROV_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(razirov_nlohmann_json INTERFACE)
target_include_directories(razirov_nlohmann_json SYSTEM INTERFACE ${RAZIROV_HOST_HEADERS})

# GoogleTest from the sources Debian's googletest package installs.
if(RAZIROV_BUILD_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# One self-contained executable: the C and C++ runtimes linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# The system libraries the Win32 platform layer calls.
set(RAZIROV_WINDOWS_LIBRARIES bcrypt advapi32 shell32 ole32 uuid userenv)
