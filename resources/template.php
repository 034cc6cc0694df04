<?php
/*
 * Plintor model code skeleton.
 *
 * Before every connected run Plintor fills the four placeholders below with what it read from
 * the database and places the result ahead of your template. Your template sees:
 *   $DB          the database: its tables, columns and primary-key columns, and helpers
 *   $Properties  the project's properties, name => value; each also as a variable $name
 */
class TPlintorDatabase
{
    // array('TABLE1', 'TABLE2', ...)
    var $_tables = array();
    // table name => list of columns; each column:
    // array("NAME"=>..., "TYPE"=>..., "LENGTH"=>..., "PRECISION"=>..., "SCALE"=>..., "NOT NULL"=>...)
    var $_fields = array();
    // table name => list of primary-key columns, in key order (no "PRECISION")
    var $_key_fields = array();

    function __construct()
    {
/**TABLES**/
/**FIELDS**/
/**KEY_FIELDS**/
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

    // The column declared as in SQL: "VARCHAR(30)", "DECIMAL(15,2)", "INTEGER", ...
    function SqlType($field)
    {
        $type = strtoupper($field["TYPE"]);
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
            case "BLOB": case "QUAD": return "BLOB";
            default: return $type;
        }
    }

    // A PHP type name for the column: "int", "float", "string" or "bool".
    function PhpType($field)
    {
        switch ($this->_Kind($field)) {
            case "int": return "int";
            case "float": case "decimal": return "float";
            case "bool": return "bool";
            default: return "string";
        }
    }

    // A C++ type name for the column: "int", "long long", "double", "bool", "std::string".
    function CppType($field)
    {
        switch ($this->_Kind($field)) {
            case "int": return $this->_IsBig($field) ? "long long" : "int";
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
