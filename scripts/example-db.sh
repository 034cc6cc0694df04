#!/usr/bin/env bash
# Creates the example shop database (build/examples/shop.fdb) with the embedded engine, once.
set -euo pipefail
cd "$(dirname "$0")/.."
db=build/examples/shop.fdb
[ -f "$db" ] && exit 0
mkdir -p build/examples
{
  echo "create database '$db' user 'SYSDBA' default character set NONE;"
  cat examples/shop.sql
  echo "commit;"
} | isql-fb -q -b
