# The web build: the tree compiled by Debian's Emscripten (emcmake, `make web`) into build-web/.
# It is a list of its own, included by the top CMakeLists.txt in place of the native one.
#
# The build-time tools (fonts, screens, pictures, music) must run on the build machine, so a
# native build of the same tree makes them and the web build takes what they write: VLM_HOST_BUILD
# names that build (`make web` configures it in build-web/host).
#
# The libraries under the machine (libopenmpt, libpng over zlib) are Debian's, built for the web
# by scripts/build-web-deps into VLM_WEB_DEPS; pkg-config is pointed at them alone, so the lists
# find them as they find the native ones.
#
# The programs (the viewer runs `command` inside its own module) on the page's canvas, keys and
# Web Audio (platform/host/web/), or headless and silent (Node, a page without a canvas).

set(VLM_HOST_BUILD "" CACHE PATH "A configured native build of this tree that runs the build tools")
if(NOT EXISTS "${VLM_HOST_BUILD}/CMakeCache.txt")
  message(FATAL_ERROR "The web build takes its generated sources from a native build of the tree: "
                      "configure one and name it with -DVLM_HOST_BUILD=... (make web does both).")
endif()
set(VLM_WEB_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "The libraries built by scripts/build-web-deps")
set(VLM_WEB_PKG_CONFIG)
foreach(library libopenmpt libpng zlib)
  if(NOT EXISTS ${VLM_WEB_DEPS}/${library}/lib/pkgconfig)
    message(FATAL_ERROR "${library} for the web is not in ${VLM_WEB_DEPS}: "
                        "scripts/build-web-deps ${VLM_WEB_DEPS} builds it (make web does).")
  endif()
  list(APPEND VLM_WEB_PKG_CONFIG ${VLM_WEB_DEPS}/${library}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" VLM_WEB_PKG_CONFIG "${VLM_WEB_PKG_CONFIG}")
set(ENV{PKG_CONFIG_LIBDIR} ${VLM_WEB_PKG_CONFIG})
set(ENV{PKG_CONFIG_PATH} "")
# The toolchain lets find_library look in Emscripten's sysroot only: the libraries' folder too,
# by its real path, which their pkg-config entries name (deps may be a link to another build's).
file(REAL_PATH ${VLM_WEB_DEPS} VLM_WEB_DEPS_REAL)
list(APPEND CMAKE_FIND_ROOT_PATH ${VLM_WEB_DEPS_REAL})
# Headers the libc++ of Emscripten 3.1.6 (clang 14) lacks, made from the compiler's builtins.
include_directories(SYSTEM ${VLM_ROOT}/cmake/web/include)

# The generated sources of the native build, copied when they changed. The native build is asked
# each time (a no-op when it is up to date), so an edit of a tool's input reaches the web build
# too; once for all of them, as two runs of ninja in one build folder would trip over each other.
set(VLM_HOST_GENERATED vlm_font_tables:font_tables.cpp vlm_title_screen:title_screen.cpp
                       vlm_intro_picture:intro_picture.cpp vlm_appgen_screens:appgen_screens.cpp
                       vlm_viewer_screens:viewer_screens.cpp)
set(VLM_HOST_TARGETS)
foreach(generated ${VLM_HOST_GENERATED})
  string(REPLACE ":" ";" generated ${generated})
  list(GET generated 0 target)
  list(GET generated 1 file)
  list(APPEND VLM_HOST_TARGETS ${target})
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VLM_HOST_BUILD}/generated/${file}
            ${CMAKE_BINARY_DIR}/generated/${file}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/generated/${file}
    COMMENT "Taking ${file} from the native build"
    VERBATIM)
  add_dependencies(${target} vlm_host_tools)
endforeach()
# The sample pack too, which the site packs for the page (web/).
add_custom_target(vlm_host_tools
  COMMAND ${CMAKE_COMMAND} --build ${VLM_HOST_BUILD} --target ${VLM_HOST_TARGETS} sample_pack vlm_music
  COMMENT "Running the build tools in the native build"
  VERBATIM)

# VLM_WEB_NODE: modules for Node that see the host's files as they are (the smoke tests), instead
# of modules for a page.
option(VLM_WEB_NODE "Build for Node with the host's file system, not for a browser" OFF)
# Emscripten ignores C++ exceptions unless asked, and a throw then aborts the run: the machine
# ends programs by them (a fatal error, the key script used up) and catches what libopenmpt
# throws. JavaScript-based ones: the frozen library cache of Debian's Emscripten has no
# libc++ built for WebAssembly exceptions.
add_compile_options(-fexceptions)
set(VLM_WEB_LINK_OPTIONS -fexceptions -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
# A wait on the real clock unwinds the program to the page's event loop and resumes it on a
# timer (emscripten_sleep in platform/host/web/real_sleep.cpp): the code grows by what it takes to
# unwind and rewind every call path that may reach it.
list(APPEND VLM_WEB_LINK_OPTIONS -sASYNCIFY)
if(VLM_WEB_NODE)
  set(VLM_WEB_PRE_JS ${VLM_ROOT}/cmake/web/node_environment.js)
  list(APPEND VLM_WEB_LINK_OPTIONS -sENVIRONMENT=node -sNODERAWFS=1)
else()
  # The page reaches the files (the pack, snaps and dumps) through FS.
  set(VLM_WEB_PRE_JS ${VLM_ROOT}/cmake/web/page_environment.js)
  list(APPEND VLM_WEB_LINK_OPTIONS -sENVIRONMENT=web -sEXPORTED_RUNTIME_METHODS=FS)
endif()
list(APPEND VLM_WEB_LINK_OPTIONS --pre-js ${VLM_WEB_PRE_JS})
# The page's side of the front end; its waits unwind to the page's event loop as a sleep does.
set(VLM_WEB_LIBRARY_JS ${VLM_ROOT}/platform/host/web/web_page.js)
list(APPEND VLM_WEB_LINK_OPTIONS --js-library ${VLM_WEB_LIBRARY_JS}
     -sASYNCIFY_IMPORTS=vlm_web_wait,vlm_web_mark)
add_link_options(${VLM_WEB_LINK_OPTIONS})

add_subdirectory(platform)
# What the web's C library declares but lacks, failing as a system without it does.
target_sources(vlm_machine PRIVATE ${VLM_ROOT}/cmake/web/compat/no_inotify.cpp)
# A wait on the real clock hands the page back its event loop (emscripten_sleep, -sASYNCIFY).
target_sources(vlm_machine PRIVATE ${VLM_ROOT}/platform/host/web/real_sleep.cpp)
# libpng's static library needs zlib, which its pkg-config entry names only for static links.
target_link_libraries(vlm_snapshot PRIVATE ${VLM_WEB_DEPS}/zlib/lib/libz.a)
add_subdirectory(common)
foreach(program intro loader appgen command viewer)
  add_subdirectory(${program})
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${VLM_WEB_PRE_JS}
               ${VLM_WEB_LIBRARY_JS})
endforeach()
# The page, its worker and the packed sample pack, beside bin/.
add_subdirectory(web)
