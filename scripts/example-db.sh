#!/usr/bin/env bash
# Creates the example shop database (examples/shop.fdb, beside the projects that name it) with
# the embedded engine, once.
set -euo pipefail
cd "$(dirname "$0")/.."
db=examples/shop.fdb
[ -f "$db" ] && exit 0
{
  echo "create database '$db' user 'SYSDBA' default character set NONE;"
  cat examples/shop.sql
  echo "commit;"
} | isql-fb -q -b
