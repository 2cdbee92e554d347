# What foveal's Windows build (cmake/x86_64-w64-mingw32.cmake) takes from
# elsewhere than mingw-w64: ICU's common library and the JSON library.
#
# Debian ships ICU for Linux only. Its common library (UTF conversion,
# normalization, case mapping and the break iterator: all foveal uses) is
# compiled here from Debian's source of the very ICU version the machine
# has, which `scripts/install-deps windows` fetches, and its data is the
# machine's own, trimmed as in the portable build (cmake/trim-icu-data.sh):
# the same rules and tables as the Linux programs, so that the two answer
# alike byte for byte.
set(FOVEAL_ICU_SOURCE /usr/local/src/foveal-windows/icu/source CACHE PATH
  "ICU's source tree (the folder holding common/) of the machine's ICU version")
if(NOT EXISTS ${FOVEAL_ICU_SOURCE}/common/unicode/uvernum.h)
  message(FATAL_ERROR "foveal: no ICU source in ${FOVEAL_ICU_SOURCE}: run scripts/install-deps windows")
endif()
file(STRINGS ${FOVEAL_ICU_SOURCE}/common/unicode/uvernum.h FOVEAL_ICU_MAJOR_LINE
  REGEX "^#define U_ICU_VERSION_MAJOR_NUM [0-9]+")
string(REGEX MATCH "[0-9]+$" FOVEAL_ICU_MAJOR "${FOVEAL_ICU_MAJOR_LINE}")

file(GLOB FOVEAL_ICU_COMMON_SOURCES ${FOVEAL_ICU_SOURCE}/common/*.cpp)
add_library(foveal_icu_uc STATIC ${FOVEAL_ICU_COMMON_SOURCES})
target_compile_definitions(foveal_icu_uc PRIVATE U_COMMON_IMPLEMENTATION PUBLIC U_STATIC_IMPLEMENTATION)
# ICU's own code is not ours to keep warning-free.
target_compile_options(foveal_icu_uc PRIVATE -w)
target_include_directories(foveal_icu_uc SYSTEM PUBLIC ${FOVEAL_ICU_SOURCE}/common)
set_target_properties(foveal_icu_uc PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)
# Windows' time-zone lookup in ICU reads the registry.
target_link_libraries(foveal_icu_uc PUBLIC advapi32)

# The data, from the machine's libicudata.a (a Linux object: the host's own
# objcopy takes it apart) into C source for the cross compiler.
enable_language(C)
find_file(FOVEAL_ICU_DATA_LIBRARY libicudata.a PATHS /usr/lib/x86_64-linux-gnu /usr/lib NO_CMAKE_FIND_ROOT_PATH
  NO_DEFAULT_PATH REQUIRED)
find_program(FOVEAL_ICUPKG icupkg PATHS /usr/sbin REQUIRED)
find_program(FOVEAL_GENCCODE genccode PATHS /usr/sbin REQUIRED)
set(FOVEAL_ICU_DATA_SOURCE ${PROJECT_BINARY_DIR}/icudt${FOVEAL_ICU_MAJOR}_dat.c)
add_custom_command(
  OUTPUT ${FOVEAL_ICU_DATA_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E env PATH=$ENV{PATH}:/usr/sbin OBJCOPY=objcopy
    bash ${PROJECT_SOURCE_DIR}/cmake/trim-icu-data.sh ${FOVEAL_ICU_DATA_LIBRARY} ${FOVEAL_ICU_MAJOR}
    ${FOVEAL_ICU_DATA_SOURCE}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/trim-icu-data.sh ${FOVEAL_ICU_DATA_LIBRARY}
  VERBATIM)
add_library(foveal_icu_data STATIC ${FOVEAL_ICU_DATA_SOURCE})
target_compile_options(foveal_icu_data PRIVATE -w)
target_include_directories(foveal_icu_data PRIVATE ${FOVEAL_ICU_SOURCE}/common)
target_link_libraries(foveal_icu_uc PUBLIC foveal_icu_data)
add_library(ICU::uc ALIAS foveal_icu_uc)

# nlohmann/json is headers only: the machine's own, seen through a folder
# that holds nothing else (the whole of /usr/include would hide mingw-w64's
# C library behind glibc's).
set(FOVEAL_JSON_INCLUDE ${PROJECT_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${FOVEAL_JSON_INCLUDE})
if(NOT EXISTS ${FOVEAL_JSON_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${FOVEAL_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(foveal_json INTERFACE)
target_include_directories(foveal_json SYSTEM INTERFACE ${FOVEAL_JSON_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS foveal_json)

# The Windows backend (src/platform/windows) as the library `target`, from
# all its files but the one that makes UI Automation's client object, which
# the caller adds (automation_source.cpp) or stands in for (tests/windows),
# and the system libraries it calls. The session's lock state comes from
# wtsapi32, which a stand-in may also replace: the caller links it.
file(GLOB FOVEAL_WINDOWS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/windows/*.cpp)
set(FOVEAL_AUTOMATION_SOURCE ${PROJECT_SOURCE_DIR}/src/platform/windows/automation_source.cpp)
list(REMOVE_ITEM FOVEAL_WINDOWS_SOURCES ${FOVEAL_AUTOMATION_SOURCE})
function(foveal_windows_backend target)
  add_library(${target} STATIC ${FOVEAL_WINDOWS_SOURCES} ${ARGN})
  foveal_expose(${target} PUBLIC platform/windows)
  target_link_libraries(${target} PUBLIC foveal_boundary foveal_common oleacc oleaut32 ole32 uuid version)
endfunction()
