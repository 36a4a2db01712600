# Installing the pack: the programs, `command` and the modules they load live together in
# lib/vlmpack, since each finds its modules and `command` beside its own executable
# (/proc/self/exe, which names the real file behind a symlink); bin/ holds symlinks to the four
# programs. The pack a user browses goes to share/vlmpack, the manual pages to share/man/man1.
# Nothing installed refers to the build folder.
set(VLM_INSTALL_PROGRAMS lib/vlmpack)
set(VLM_INSTALLED_PROGRAMS viewer appgen loader intro)

install(TARGETS ${VLM_INSTALLED_PROGRAMS} command RUNTIME DESTINATION ${VLM_INSTALL_PROGRAMS})
install(TARGETS vlm_sdl vlm_openmpt LIBRARY DESTINATION ${VLM_INSTALL_PROGRAMS})

# The symlinks are made in the build folder and installed as they are (relative, so that they
# hold under any PREFIX and DESTDIR).
set(VLM_BIN_LINKS ${CMAKE_BINARY_DIR}/install/bin)
file(MAKE_DIRECTORY ${VLM_BIN_LINKS})
foreach(program ${VLM_INSTALLED_PROGRAMS})
  file(CREATE_LINK ../${VLM_INSTALL_PROGRAMS}/${program} ${VLM_BIN_LINKS}/${program} SYMBOLIC)
  install(FILES ${VLM_BIN_LINKS}/${program} DESTINATION bin)
endforeach()

install(DIRECTORY ${VLM_PACK_DIR}/ DESTINATION share/vlmpack)

# Manual pages, compressed as Debian keeps them (man reads either). Section 1 has an intro(1) of
# its own (Debian's manpages), so ours are section 1vlm in man1: `man viewer`, `man 1vlm intro`.
find_program(VLM_GZIP gzip REQUIRED)
set(VLM_MAN_PAGES)
foreach(page viewer appgen loader intro command)
  set(installed ${CMAKE_BINARY_DIR}/man/${page}.1vlm.gz)
  add_custom_command(
    OUTPUT ${installed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VLM_GZIP} -9nc ${VLM_ROOT}/man/${page}.1 > ${installed}
    DEPENDS ${VLM_ROOT}/man/${page}.1
    COMMENT "Compressing the manual page ${page}.1")
  list(APPEND VLM_MAN_PAGES ${installed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${VLM_MAN_PAGES})
install(FILES ${VLM_MAN_PAGES} DESTINATION share/man/man1)
install(FILES ${VLM_ROOT}/README.md ${VLM_ROOT}/LICENSE ${VLM_ROOT}/pack/CREDITS DESTINATION share/doc/vlmpack)

# `make package`: a .deb whose dependencies dpkg-shlibdeps finds in what the programs and the
# modules link (SDL2, libopenmpt, libpng and the rest).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vlmpack)
set(CPACK_PACKAGE_VERSION 2.0)
set(CPACK_PACKAGE_CONTACT "Quillbarrow <quillbarrow@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Velmora's release pack: file viewer, application generator, ANSI loader and VGA intro")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The release pack of the art group Velmora (vLM) on an emulated PC, shown in a window, in a\n\
terminal, or headless: a file viewer for ANSI art, GIF and PCX pictures and MOD music, a\n\
membership application generator, an ANSI loader and a VGA intro, with the group's pack.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The modules take the machine from the program that loads them: their unresolved symbols are the
# program's, not a missing library's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
