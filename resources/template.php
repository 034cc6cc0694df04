<?php
/*
 * Plintor model code skeleton.
 *
 * Before every connected run Plintor fills the placeholders below with what it read from the
 * database and places the result ahead of your template. Your template sees:
 *   $DB          the database: its tables and views, their columns, keys, foreign keys and
 *                indexes, and helpers
 *   $Properties  the project's properties, name => value; each also as a variable $name
 */
class TPlintorDatabase
{
    // array('TABLE1', 'TABLE2', ...)
    var $_tables = array();
    // table name => list of columns; each column:
    // array("NAME"=>..., "TYPE"=>..., "LENGTH"=>..., "PRECISION"=>..., "SCALE"=>..., "NOT NULL"=>...)
    // and, once the constructor has run, the details below
    var $_fields = array();
    // table name => list of primary-key columns, in key order (no "PRECISION")
    var $_key_fields = array();
    // table name => array("VIEW"=>..., "COMMENT"=>..., "FIELDS"=>list of column details by
    // position: array("DEFAULT"=>..., "AUTO_INCREMENT"=>..., "COMMENT"=>..., "ENUM"=>...,
    // "UNSIGNED"=>..., "KIND"=>...))
    var $_details = array();
    // table name => list of foreign keys, ordered by name
    var $_foreign_keys = array();
    // table name => list of array(referencing table, position in its list of foreign keys)
    var $_references = array();
    // table name => list of indexes, ordered by name
    var $_indexes = array();

    function __construct()
    {
/**TABLES**/
/**FIELDS**/
/**KEY_FIELDS**/
/**DETAILS**/
/**FOREIGN_KEYS**/
/**INDEXES**/
        $this->_AddDetails();
    }

    // The table names, in the order the database listed them.
    function Tables()
    {
        return $this->_tables;
    }

    // The columns of a table, in column order; an empty list for an unknown table.
    function Fields($table)
    {
        return isset($this->_fields[$table]) ? $this->_fields[$table] : array();
    }

    // The primary-key columns of a table, in key order; empty when it has no primary key.
    function KeyFields($table)
    {
        return isset($this->_key_fields[$table]) ? $this->_key_fields[$table] : array();
    }

    // The column names of a table.
    function FieldNames($table)
    {
        $names = array();
        foreach ($this->Fields($table) as $field) {
            $names[] = $field["NAME"];
        }
        return $names;
    }

    // The primary-key column names of a table.
    function KeyFieldNames($table)
    {
        $names = array();
        foreach ($this->KeyFields($table) as $field) {
            $names[] = $field["NAME"];
        }
        return $names;
    }

    // True when the column (a name or a column array) belongs to the table's primary key.
    function IsKeyField($table, $field)
    {
        $name = is_array($field) ? $field["NAME"] : $field;
        return in_array($name, $this->KeyFieldNames($table), true);
    }

    // True when the table is a view.
    function IsView($table)
    {
        return isset($this->_details[$table]) && $this->_details[$table]["VIEW"];
    }

    // The table's comment; "" when it has none.
    function TableComment($table)
    {
        return isset($this->_details[$table]) ? $this->_details[$table]["COMMENT"] : "";
    }

    // The table's foreign keys, ordered by name ignoring case; each:
    // array("NAME"=>..., "COLUMNS"=>array(...), "REF_TABLE"=>..., "REF_COLUMNS"=>array(...),
    //       "ON_UPDATE"=>..., "ON_DELETE"=>...)
    function ForeignKeys($table)
    {
        return isset($this->_foreign_keys[$table]) ? $this->_foreign_keys[$table] : array();
    }

    // The foreign keys that point at the table (its own included), each with "TABLE", the
    // referencing table; ordered by that table ignoring case, then by name.
    function References($table)
    {
        $references = array();
        if (isset($this->_references[$table])) {
            foreach ($this->_references[$table] as $reference) {
                $references[] = $this->_foreign_keys[$reference[0]][$reference[1]] +
                    array("TABLE" => $reference[0]);
            }
        }
        return $references;
    }

    // The table's indexes, ordered by name ignoring case; each:
    // array("NAME"=>..., "COLUMNS"=>array(...), "UNIQUE"=>..., "PRIMARY"=>...)
    function Indexes($table)
    {
        return isset($this->_indexes[$table]) ? $this->_indexes[$table] : array();
    }

    // The column declared as in SQL: "VARCHAR(30)", "DECIMAL(15,2)", "INTEGER", ...
    function SqlType($field)
    {
        $type = strtoupper($field["TYPE"]);
        $kind = $this->Kind($field);
        // MySQL declares its enums in place; a PostgreSQL enum is a type of its own name.
        if (($type == "ENUM" || $type == "SET") && !empty($field["ENUM"])) {
            $values = array();
            foreach ($field["ENUM"] as $value) {
                $values[] = "'" . str_replace("'", "''", $value) . "'";
            }
            return ($type == "SET" ? "SET" : "ENUM") . "(" . implode(",", $values) . ")";
        }
        $scale = abs($field["SCALE"]);
        $precision = isset($field["PRECISION"]) ? $field["PRECISION"] : 0;
        switch ($type) {
            case "VARCHAR": case "CHAR": case "VARYING": case "CSTRING":
            case "BINARY": case "VARBINARY":
                $name = $type == "VARYING" || $type == "CSTRING" ? "VARCHAR" : $type;
                // A length the database leaves open (SQLite, PostgreSQL's plain varchar).
                return $field["LENGTH"] > 0 ? $name . "(" . $field["LENGTH"] . ")" : $name;
            case "DECIMAL": case "NUMERIC":
                return "DECIMAL(" . ($precision > 0 ? $precision : 18) . "," . $scale . ")";
            case "SHORT": return $scale ? "DECIMAL(4," . $scale . ")" : "SMALLINT";
            case "LONG": case "INT32": return $scale ? "DECIMAL(9," . $scale . ")" : "INTEGER";
            case "INT64": return $scale ? "DECIMAL(18," . $scale . ")" : "BIGINT";
            case "DOUBLE": case "D_FLOAT": return "DOUBLE PRECISION";
            case "BLOB": case "QUAD": return $kind == "text" ? "BLOB SUB_TYPE TEXT" : "BLOB";
            default: return $type;
        }
    }

    // The column's portable kind: its "KIND", or for a column array without one (built by hand)
    // the kind its type name suggests.
    function Kind($field)
    {
        if (isset($field["KIND"]) && $field["KIND"] !== "") {
            return $field["KIND"];
        }
        switch ($this->_Kind($field)) {
            case "int": return $this->_IsBig($field) ? "bigint" : "integer";
            case "float": return "float";
            case "decimal": return "decimal";
            case "bool": return "bool";
            default: return "other";
        }
    }

    // A PHP type name for the column: "int", "float", "string" or "bool".
    function PhpType($field)
    {
        switch ($this->Kind($field)) {
            case "integer": case "bigint": return "int";
            case "float": case "decimal": return "float";
            case "bool": return "bool";
            default: return "string";
        }
    }

    // A C++ type name for the column: "int", "long long", "double", "bool", "std::string";
    // "unsigned int" and "unsigned long long" for MySQL's unsigned columns.
    function CppType($field)
    {
        $unsigned = !empty($field["UNSIGNED"]) ? "unsigned " : "";
        switch ($this->Kind($field)) {
            case "integer": return $unsigned . "int";
            case "bigint": return $unsigned . "long long";
            case "float": case "decimal": return "double";
            case "bool": return "bool";
            default: return "std::string";
        }
    }

    // "customer_order_id" or "CUSTOMER ORDER ID" -> "customerOrderId".
    function CamelCase($name)
    {
        return lcfirst($this->PascalCase($name));
    }

    // "customer_order_id" or "CUSTOMER ORDER ID" -> "CustomerOrderId".
    function PascalCase($name)
    {
        $words = preg_split('/[^A-Za-z0-9]+/', $name, -1, PREG_SPLIT_NO_EMPTY);
        $result = "";
        foreach ($words as $word) {
            // Words written all in one case are taken apart; mixed case is kept ("orderId").
            if (strtoupper($word) == $word || strtolower($word) == $word) {
                $word = strtolower($word);
            }
            $result .= ucfirst($word);
        }
        return $result;
    }

    // Gives every column its details, and every key column those of its column, so that a
    // template never meets a missing key.
    function _AddDetails()
    {
        // A "KIND" left empty (an adapter that reads no details) is found from the type name.
        $none = array("DEFAULT" => null, "AUTO_INCREMENT" => false, "COMMENT" => "",
            "ENUM" => array(), "UNSIGNED" => false, "KIND" => "");
        foreach ($this->_fields as $table => $fields) {
            $details = isset($this->_details[$table]) ? $this->_details[$table]["FIELDS"] : array();
            $byName = array();
            foreach ($fields as $i => $field) {
                $field += (isset($details[$i]) ? $details[$i] : array()) + $none;
                $field["KIND"] = $this->Kind($field);
                $this->_fields[$table][$i] = $field;
                $byName[$field["NAME"]] = array_intersect_key($field, $none);
            }
            if (isset($this->_key_fields[$table])) {
                foreach ($this->_key_fields[$table] as $i => $key) {
                    $this->_key_fields[$table][$i] +=
                        (isset($byName[$key["NAME"]]) ? $byName[$key["NAME"]] : array()) + $none;
                }
            }
        }
    }

    function _Kind($field)
    {
        $type = strtoupper($field["TYPE"]);
        if ($field["SCALE"] != 0) {
            return "decimal";
        }
        switch ($type) {
            case "SHORT": case "LONG": case "INT32": case "INT64": case "INT": case "INTEGER":
            case "SMALLINT": case "TINYINT": case "MEDIUMINT": case "BIGINT": case "YEAR":
            case "INT2": case "INT4": case "INT8": case "SERIAL": case "SMALLSERIAL":
            case "BIGSERIAL":
                return "int";
            case "FLOAT": case "DOUBLE": case "D_FLOAT": case "REAL": case "DOUBLE PRECISION":
            case "FLOAT4": case "FLOAT8":
                return "float";
            case "DECIMAL": case "NUMERIC":
                return "decimal";
            case "BOOLEAN": case "BOOL": case "BIT":
                return "bool";
        }
        // Other declared types by SQLite's affinity rules: a word starting with INT is an
        // integer, REAL/FLOA/DOUB a float; the rest (text, UUID, JSONB, dates, arrays) text.
        if (substr($type, -2) == "[]") {
            return "string";
        }
        if (preg_match('/(^|[^A-Z])INT/', $type)) {
            return "int";
        }
        if (preg_match('/REAL|FLOA|DOUB/', $type)) {
            return "float";
        }
        return "string";
    }

    function _IsBig($field)
    {
        $type = strtoupper($field["TYPE"]);
        return $type == "INT64" || $type == "BIGINT" || $type == "INT8" || $type == "BIGSERIAL" ||
            strpos($type, "BIG INT") !== false;
    }
}

$DB = new TPlintorDatabase();
/**PROPERTIES**/
?>
