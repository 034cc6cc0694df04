# Every library and tool the build needs, looked for before anything is configured, so that a
# missing one stops the build with the Debian 12 package that provides it.
# scripts/install-deps.sh installs them all.

function(plintor_missing what package)
  message(FATAL_ERROR "${what} not found. Install the Debian package ${package} "
                      "(scripts/install-deps.sh installs everything the build needs).")
endfunction()

find_package(Qt6 QUIET COMPONENTS Core Gui Widgets Test)
if(NOT Qt6_FOUND)
  plintor_missing("Qt 6 (Core, Gui, Widgets, Test)" qt6-base-dev)
endif()

find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h PATHS /usr/include/x86_64-linux-gnu/qt6
          /usr/include/qt6)
if(NOT QSCINTILLA_LIBRARY OR NOT QSCINTILLA_INCLUDE_DIR)
  plintor_missing("QScintilla for Qt 6" libqscintilla2-qt6-dev)
endif()

find_program(PHP_CONFIG NAMES php-config8.2 php-config)
if(NOT PHP_CONFIG)
  plintor_missing("php-config (the PHP 8.2 headers)" php8.2-dev)
endif()
find_library(PHP_EMBED_LIBRARY NAMES php8.2 php)
if(NOT PHP_EMBED_LIBRARY)
  plintor_missing("The PHP 8.2 embed library (libphp8.2.so)" libphp8.2-embed)
endif()

find_library(SOCI_CORE_LIBRARY NAMES soci_core)
find_path(SOCI_INCLUDE_DIR soci/soci.h)
if(NOT SOCI_CORE_LIBRARY OR NOT SOCI_INCLUDE_DIR)
  plintor_missing("SOCI" libsoci-dev)
endif()
# A program that sets PLINTOR_LINK_SOCI_CORE (the command line) has SOCI's core linked in rather
# than loaded with it, so it starts without opening the library; it exports that copy
# (cmake/plintor-soci.list), which the backends a connection loads then use. Everything else
# links the shared library.
find_library(SOCI_CORE_STATIC_LIBRARY NAMES libsoci_core.a)
add_library(plintor_soci_core INTERFACE)
if(SOCI_CORE_STATIC_LIBRARY)
  set(linked_in "$<BOOL:$<TARGET_PROPERTY:PLINTOR_LINK_SOCI_CORE>>")
  target_link_libraries(plintor_soci_core INTERFACE
                        "$<${linked_in}:-Wl,--whole-archive>"
                        "$<IF:${linked_in},${SOCI_CORE_STATIC_LIBRARY},${SOCI_CORE_LIBRARY}>"
                        "$<${linked_in}:-Wl,--no-whole-archive>")
else()
  target_link_libraries(plintor_soci_core INTERFACE ${SOCI_CORE_LIBRARY})
endif()
set(SOCI_CORE_LIBRARY plintor_soci_core)
# SOCI's headers include Boost.Fusion, which libsoci-dev does not pull in.
find_path(BOOST_FUSION_INCLUDE_DIR boost/fusion/container/vector.hpp)
if(NOT BOOST_FUSION_INCLUDE_DIR)
  plintor_missing("The Boost headers (boost/fusion, included by SOCI's headers)" libboost-dev)
endif()

find_library(DW_LIBRARY NAMES dw)
if(NOT DW_LIBRARY)
  plintor_missing("elfutils' libdw" libdw-dev)
endif()

find_package(pugixml QUIET)
if(NOT pugixml_FOUND)
  plintor_missing("pugixml" libpugixml-dev)
endif()
# Linked in, not loaded: the command line starts without opening another library, and only a
# run that reads a project file touches the parser's pages.
if(TARGET pugixml::static)
  set_target_properties(pugixml::pugixml PROPERTIES INTERFACE_LINK_LIBRARIES pugixml::static)
endif()

if(PLINTOR_BUILD_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    plintor_missing("GoogleTest" libgtest-dev)
  endif()
  # The database tests make Firebird files with isql-fb and start their own MariaDB server.
  find_program(PLINTOR_ISQL_FB NAMES isql-fb)
  if(NOT PLINTOR_ISQL_FB)
    plintor_missing("isql-fb (the tests make Firebird databases with it)" firebird3.0-utils)
  endif()
  find_program(PLINTOR_PG_CTL NAMES pg_ctl PATHS /usr/lib/postgresql/15/bin NO_DEFAULT_PATH)
  if(NOT PLINTOR_PG_CTL)
    message(WARNING "PostgreSQL 15's server not found: the PostgreSQL tests will be skipped. "
                    "Install the Debian package postgresql-15 to run them.")
  endif()
  find_program(PLINTOR_MARIADBD NAMES mariadbd PATHS /usr/sbin)
  if(NOT PLINTOR_MARIADBD)
    message(WARNING "mariadbd not found: the MySQL tests will be skipped. Install the Debian "
                    "package mariadb-server-core to run them.")
  endif()
endif()

if(PLINTOR_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    plintor_missing("Google Benchmark" libbenchmark-dev)
  endif()
endif()
