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
