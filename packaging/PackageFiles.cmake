# The helpers of packaging/CMakeLists.txt: compressed manual pages, each
# package's copyright and changelog, the server's system files, and CPack's
# settings for the two Debian packages.

add_custom_target(bw_package_files ALL)

# Debian's form of a compressed file: gzip -9 without name or time stamp,
# so that the same input gives the same bytes.
function(bw_gzip_file input output)
    add_custom_command(OUTPUT ${output}
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" bw_gzip ${input} ${output}
        DEPENDS ${input} VERBATIM)
    file(RELATIVE_PATH name ${BW_GENERATED} ${output})
    string(MAKE_C_IDENTIFIER "bw_gzip_${name}" name)
    add_custom_target(${name} DEPENDS ${output})
    add_dependencies(bw_package_files ${name})
endfunction()

function(bw_install_man_page page component)
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
    bw_gzip_file(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${BW_GENERATED}/man/${name}.gz)
    install(FILES ${BW_GENERATED}/man/${name}.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# A licence file as the text of a field of Debian's copyright format: every
# line indented by one space, empty lines as " .".
function(bw_copyright_field_text file out)
    file(STRINGS ${file} lines ENCODING UTF-8)
    set(text "")
    foreach(line IN LISTS lines)
        if(line STREQUAL "")
            string(APPEND text " .\n")
        else()
            string(APPEND text " ${line}\n")
        endif()
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The package's copyright file (Debian's machine-readable format): the
# project's own paragraph, then one paragraph per piece of data from
# elsewhere, its copyright lines taken from its licence file, and a
# changelog; both go to share/doc/PACKAGE.
#   bw_install_package_docs(PACKAGE COMPONENT [DATA_FILE LICENCE_FILE LICENCE_NAME]...)
function(bw_install_package_docs package component)
    set(BW_PACKAGE_NAME ${package})
    set(BW_PACKAGE_VERSION ${PROJECT_VERSION})
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright-head.in ${BW_GENERATED}/${package}/copyright-head @ONLY)
    file(READ ${BW_GENERATED}/${package}/copyright-head copyright)
    set(entries ${ARGN})
    while(entries)
        list(POP_FRONT entries data licence name)
        set(licence ${PROJECT_SOURCE_DIR}/${licence})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence})
        file(STRINGS ${licence} holders REGEX "^Copyright " ENCODING UTF-8)
        list(TRANSFORM holders REPLACE "^Copyright (\\([cC]\\) )?" "")
        list(JOIN holders "\n " holders)
        bw_copyright_field_text(${licence} text)
        string(APPEND copyright "\nFiles: ${data}\nCopyright: ${holders}\nLicense: ${name}\n${text}")
    endwhile()
    file(WRITE ${BW_GENERATED}/${package}/copyright "${copyright}")
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog.in ${BW_GENERATED}/${package}/changelog @ONLY)
    bw_gzip_file(${BW_GENERATED}/${package}/changelog ${BW_GENERATED}/${package}/changelog.gz)
    install(FILES ${BW_GENERATED}/${package}/copyright ${BW_GENERATED}/${package}/changelog.gz
            DESTINATION ${BW_DOC_DIR}/${package} COMPONENT ${component})
endfunction()

# The server's configuration (kept when present) and its systemd units,
# written for the prefix of the installation when it is made.
function(bw_install_server_system_files component)
    set(BW_SERVER_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/server)
    set(script ${BW_GENERATED}/install-server-system-files.cmake)
    configure_file(${BW_SERVER_SOURCE}/install-system-files.cmake.in ${script} @ONLY)
    install(SCRIPT ${script} COMPONENT ${component})
endfunction()

# The maintainer scripts and the list of configuration files of
# brushwise-server, for the paths of the packages.
function(bw_server_control_files out)
    set(BW_SERVER_CONFIG_DIR ${BW_DEBIAN_SERVER_CONFIG_DIR})
    set(BW_SERVER_STATE_DIR ${BW_DEBIAN_SERVER_STATE_DIR})
    set(dir ${BW_GENERATED}/server-control)
    configure_file(debian/server-postinst.in ${dir}/postinst @ONLY)
    configure_file(debian/server-prerm ${dir}/prerm COPYONLY)
    configure_file(debian/server-postrm.in ${dir}/postrm @ONLY)
    configure_file(debian/server-conffiles.in ${dir}/conffiles @ONLY)
    set(${out} ${dir}/postinst ${dir}/prerm ${dir}/postrm ${dir}/conffiles PARENT_SCOPE)
endfunction()

macro(bw_configure_cpack)
    list(JOIN BW_CLIENT_DEPENDS ", " client_depends)
    list(JOIN BW_CLIENT_RECOMMENDS ", " client_recommends)
    list(JOIN BW_SERVER_DEPENDS ", " server_depends)
    list(JOIN BW_SERVER_RECOMMENDS ", " server_recommends)
    list(JOIN BW_SERVER_SUGGESTS ", " server_suggests)
    bw_server_control_files(server_control)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME brushwise)
    set(CPACK_PACKAGE_VENDOR Velmora)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_CONTACT ${BW_PACKAGE_MAINTAINER})
    # Installed with DESTDIR into the staging folder and the prefix /usr, so
    # that the files written when installing name the final paths.
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_INSTALL_PREFIX /usr)
    set(CPACK_SET_DESTDIR ON)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL client server)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BW_PACKAGE_HOMEPAGE})
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

    set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME brushwise)
    set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION education)
    set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS ${client_depends})
    set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS ${client_recommends})
    set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS brushwise-server)
    set(CPACK_DEBIAN_CLIENT_DESCRIPTION
"study companion for primary-school Chinese lessons (墨笺学伴)
Brushwise keeps a pupil's textbooks as books, units and lessons, practises
dictation and character recognition with pinyin and speech, builds word
lists for a lesson's characters with AI help or an offline dictionary,
reads lessons from photos of textbook pages and prints fill-in-the-blank
worksheets as DOCX and text files.
.
The books are kept on a Brushwise server (package brushwise-server).")

    set(CPACK_DEBIAN_SERVER_PACKAGE_NAME brushwise-server)
    set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
    set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS ${server_depends})
    set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS ${server_recommends})
    set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS ${server_suggests})
    set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${server_control})
    set(CPACK_DEBIAN_SERVER_DESCRIPTION
"companion server of Brushwise (墨笺学伴)
The server the Brushwise program signs in to: accounts and sessions, each
account's textbooks with their earlier versions, an offline word list and
text recognition (Tesseract), and a broker to AI services of the school's
choosing. It keeps its data in SQLite, or in PostgreSQL for several servers
behind a TLS proxy.
.
The package runs it as the system user brushwise-server under a sandboxed
systemd unit, with its data in /var/lib/brushwise-server and its
configuration in /etc/brushwise-server.")

    include(CPack)
    cpack_add_component(client DISPLAY_NAME "Brushwise")
    cpack_add_component(server DISPLAY_NAME "Brushwise server")
endmacro()
