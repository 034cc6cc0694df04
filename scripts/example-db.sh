#!/usr/bin/env bash
# Creates the example shop database (examples/shop.fdb, beside the projects that name it) with
# the embedded engine, once, and again when examples/shop.sql has changed since.
set -euo pipefail
cd "$(dirname "$0")/.."
db=examples/shop.fdb
[ -f "$db" ] && [ "$db" -nt examples/shop.sql ] && exit 0
rm -f "$db"
{
  echo "create database '$db' user 'SYSDBA' default character set NONE;"
  cat examples/shop.sql
  echo "commit;"
} | isql-fb -q -b
