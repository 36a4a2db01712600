# The web build: the tree compiled by Debian's Emscripten (emcmake, `make web`) into build-web/.
# It is a list of its own, included by the top CMakeLists.txt in place of the native one.
#
# The build-time tools (fonts, screens, pictures, music) must run on the build machine, so a
# native build of the same tree makes them and the web build takes what they write: VLM_HOST_BUILD
# names that build (`make web` configures it in build-web/host).
#
# So far: the bare machine (vlm_machine, headless) and `command`. The front end, the module player
# on libopenmpt (scripts/build-web-deps) and the programs come next.

set(VLM_HOST_BUILD "" CACHE PATH "A configured native build of this tree that runs the build tools")
if(NOT EXISTS "${VLM_HOST_BUILD}/CMakeCache.txt")
  message(FATAL_ERROR "The web build takes its generated sources from a native build of the tree: "
                      "configure one and name it with -DVLM_HOST_BUILD=... (make web does both).")
endif()
# Headers the libc++ of Emscripten 3.1.6 (clang 14) lacks, made from the compiler's builtins.
include_directories(SYSTEM ${VLM_ROOT}/cmake/web/include)

# A generated source of the native build, copied when it changed. The native build is asked each
# time (a no-op when it is up to date), so an edit of a tool's input reaches the web build too.
function(vlm_host_generated target file)
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} --build ${VLM_HOST_BUILD} --target ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VLM_HOST_BUILD}/generated/${file}
            ${CMAKE_BINARY_DIR}/generated/${file}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/generated/${file}
    COMMENT "Taking ${file} from the native build"
    VERBATIM)
endfunction()
vlm_host_generated(vlm_font_tables font_tables.cpp)

# VLM_WEB_NODE: modules for Node that see the host's files as they are (the smoke tests), instead
# of modules for a page.
option(VLM_WEB_NODE "Build for Node with the host's file system, not for a browser" OFF)
set(VLM_WEB_LINK_OPTIONS -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
if(VLM_WEB_NODE)
  list(APPEND VLM_WEB_LINK_OPTIONS -sENVIRONMENT=node -sNODERAWFS=1)
endif()
add_link_options(${VLM_WEB_LINK_OPTIONS})

add_subdirectory(platform)
# What the web's C library declares but lacks, failing as a system without it does.
target_sources(vlm_machine PRIVATE ${VLM_ROOT}/cmake/web/compat/no_inotify.cpp)
add_subdirectory(command)
