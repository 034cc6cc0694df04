# Installation and the Debian package.
#
# The program finds its modules and template.php beside itself (ExecutableDir), so all of them
# go into one private folder, lib/plintor, and bin/plintor is a relative link to the program
# there: /proc/self/exe names the real file, and the tree works under any prefix.
set(PLINTOR_INSTALL_PROGRAM_DIR lib/plintor)
set(PLINTOR_INSTALL_DATA_DIR share/plintor)

# Nothing of ours needs a run path; the build tree's must not reach the installed files.
set_target_properties(plintor plintor_php plintor_gui_module plintor_locale PROPERTIES INSTALL_RPATH "")

install(TARGETS plintor RUNTIME DESTINATION ${PLINTOR_INSTALL_PROGRAM_DIR})
install(TARGETS plintor_php plintor_gui_module plintor_locale
        LIBRARY DESTINATION ${PLINTOR_INSTALL_PROGRAM_DIR})
# The skeleton of connected runs; the program reads it from its own folder, as in bin/.
install(FILES ${CMAKE_SOURCE_DIR}/resources/template.php ${PLINTOR_BIN_DIR}/plintor-help.html
        DESTINATION ${PLINTOR_INSTALL_PROGRAM_DIR})

# The link is made in the build tree once and installed as a link, so DESTDIR staging (CPack)
# and the install manifest see it like any other file.
set(PLINTOR_LINK_DIR ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${PLINTOR_LINK_DIR})
file(CREATE_LINK ../${PLINTOR_INSTALL_PROGRAM_DIR}/plintor ${PLINTOR_LINK_DIR}/plintor SYMBOLIC)
install(FILES ${PLINTOR_LINK_DIR}/plintor DESTINATION bin)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/
        DESTINATION ${PLINTOR_INSTALL_DATA_DIR}/examples
        FILES_MATCHING PATTERN "*.plintor" PATTERN "*.php" PATTERN "*.sql" PATTERN "*.sqlite")

# Desktop integration: the menu entry, its icon, and the type of project files so that file
# managers open them with Plintor.
install(FILES ${CMAKE_SOURCE_DIR}/resources/plintor.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/plintor.svg
        DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/resources/plintor-mime.xml DESTINATION share/mime/packages
        RENAME plintor.xml)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/plintor)

# The Debian package (./package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plintor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Plintor developers")
set(CPACK_PACKAGE_CONTACT "Plintor developers <support@plintor.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "code generator: templates in PHP over a database schema")
set(CPACK_PACKAGE_DESCRIPTION
    "Plintor mixes plain text with PHP in a template, puts the properties of a project or the\n\
schema of a Firebird or MySQL database ahead of it, and runs it through an embedded PHP\n\
engine; what the template prints is the generated code. It has a window and a command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Plintor developers <support@plintor.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not stripped: the error report names the functions of the stack from the symbol table.
set(CPACK_STRIP_FILES OFF)
# dpkg-shlibdeps sees what the program and its modules link (Qt, QScintilla, SOCI's core, ...).
# It cannot map the PHP engine that plintor-php.so links (its library, libphp.so, has no version
# in its name), and it cannot see the SOCI backends and the database clients, which are opened by
# name when a connection opens, nor Firebird's embedded engine, which opens a database file with
# no host (the examples do), nor libdw, opened when an error report names its stack. None of them
# may be missing on the user's machine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libphp8.2-embed, libsoci-firebird4.0, libsoci-mysql4.0, libfbclient2, \
firebird3.0-server-core, libmariadb3, libdw1")
# Open (the auto-saved output) and Send (an error report) go through xdg-open on most desktops.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
