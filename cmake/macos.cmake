# foveal's macOS backend (src/platform/macos). On Apple platforms it is built
# with its Objective-C++ part and the frameworks into `foveal`; elsewhere its
# C++ part is built and tested against the stand-in for macOS in tests/macos.

file(GLOB FOVEAL_MACOS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/macos/*.cpp)
# The loop that puts every line in its own pool is wiring, linked by the
# executables beside the channel.
set(FOVEAL_MACOS_LOOP_SOURCE ${PROJECT_SOURCE_DIR}/src/platform/macos/pooled_loop.cpp)
list(REMOVE_ITEM FOVEAL_MACOS_SOURCES ${FOVEAL_MACOS_LOOP_SOURCE})

# The backend's C++ as the library `target`; the caller links what provides
# the macOS calls (the frameworks, or the stand-in).
function(foveal_macos_backend target)
  add_library(${target} STATIC ${FOVEAL_MACOS_SOURCES} ${ARGN})
  foveal_expose(${target} PUBLIC platform/macos)
  target_link_libraries(${target} PUBLIC foveal_macos_terms foveal_boundary foveal_common)
endfunction()

if(APPLE)
  enable_language(OBJCXX)
  foveal_macos_backend(foveal_macos_backend ${PROJECT_SOURCE_DIR}/src/platform/macos/workspace.mm)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/macos/workspace.mm
    PROPERTIES COMPILE_OPTIONS "-fobjc-arc")
  target_link_libraries(foveal_macos_backend PUBLIC
    "-framework ApplicationServices" "-framework CoreGraphics" "-framework CoreFoundation"
    "-framework AppKit" "-framework Foundation")
  add_executable(foveal src/main/foveal_macos.cpp ${FOVEAL_MACOS_LOOP_SOURCE})
  target_link_libraries(foveal PRIVATE foveal_channel foveal_snapshot foveal_macos_backend)
elseif(FOVEAL_TESTS)
  add_subdirectory(tests/macos)
endif()
