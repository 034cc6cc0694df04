<?php
// php-pdo.php: PHP 8 data access with PDO, one file per table and view, named after it
// (ORDER_LINE gives OrderLine.php). Each holds a row class (OrderLine) with a typed, nullable
// property per column (int, float, bool, string: exact decimals, dates and binary data as
// strings), and for a table a repository (OrderLineRepository) that finds a row by its primary
// key and by each unique index over plain columns, inserts a row (a property left null takes
// the column's default, a key the database fills is read back) and deletes one by its key.
// Names are quoted for the driver at run time, so the classes work on MySQL, PostgreSQL,
// SQLite and Firebird alike. The property "Namespace" gives the classes a namespace. The main
// output lists the files.
//
//   plintor --run --template examples/templates/php-pdo.php --connected \
//       --adapter TSQLiteReader --connection Database=examples/shop.sqlite --output-dir out/php

// Database names become identifiers in four steps: accented Latin letters lose their accents,
// other characters outside ASCII become "u" and their code point (so names that differ only
// there stay apart), the text is cut into words at everything but letters and digits and where
// lower case turns to upper ("OrderID": "Order", "ID"), and the words are joined in the style
// of the language. A name that starts with a digit gets an "n" in front, a reserved word a "_"
// behind, and a name already taken in its scope a number.
function gallery_code_point($char)
{
    $bytes = array_values(unpack("C*", $char));
    $n = count($bytes);
    if ($n == 1) {
        return sprintf("%x", $bytes[0]);
    }
    $code = $bytes[0] & (0xFF >> ($n + 1));
    for ($i = 1; $i < $n; $i++) {
        $code = ($code << 6) | ($bytes[$i] & 0x3F);
    }
    return sprintf("%x", $code);
}

function gallery_words($name)
{
    static $latin = null;
    if ($latin === null) {
        $latin = array("Æ" => "AE", "æ" => "ae", "Œ" => "OE", "œ" => "oe", "ß" => "ss",
            "Þ" => "TH", "þ" => "th");
        $letters = array("A" => "ÀÁÂÃÄÅĀĂĄ", "a" => "àáâãäåāăą", "C" => "ÇĆĈĊČ", "c" => "çćĉċč",
            "D" => "ĎĐÐ", "d" => "ďđð", "E" => "ÈÉÊËĒĔĖĘĚ", "e" => "èéêëēĕėęě", "G" => "ĜĞĠĢ",
            "g" => "ĝğġģ", "H" => "ĤĦ", "h" => "ĥħ", "I" => "ÌÍÎÏĨĪĬĮİ", "i" => "ìíîïĩīĭįı",
            "J" => "Ĵ", "j" => "ĵ", "K" => "Ķ", "k" => "ķ", "L" => "ĹĻĽĿŁ", "l" => "ĺļľŀł",
            "N" => "ÑŃŅŇ", "n" => "ñńņň", "O" => "ÒÓÔÕÖØŌŎŐ", "o" => "òóôõöøōŏő", "R" => "ŔŖŘ",
            "r" => "ŕŗř", "S" => "ŚŜŞŠ", "s" => "śŝşš", "T" => "ŢŤŦ", "t" => "ţťŧ",
            "U" => "ÙÚÛÜŨŪŬŮŰŲ", "u" => "ùúûüũūŭůűų", "W" => "Ŵ", "w" => "ŵ", "Y" => "ÝŶŸ",
            "y" => "ýÿŷ", "Z" => "ŹŻŽ", "z" => "źżž");
        foreach ($letters as $ascii => $accented) {
            foreach (preg_split('//u', $accented, -1, PREG_SPLIT_NO_EMPTY) as $letter) {
                $latin[$letter] = $ascii;
            }
        }
    }
    $chars = preg_split('//u', $name, -1, PREG_SPLIT_NO_EMPTY);
    if ($chars === false) {
        // Not UTF-8: the bytes of a database in a single-byte character set.
        $chars = str_split($name);
    }
    $text = "";
    foreach ($chars as $char) {
        if (strlen($char) == 1 && ord($char) < 0x80) {
            $text .= $char;
        } elseif (isset($latin[$char])) {
            $text .= $latin[$char];
        } else {
            $text .= " u" . gallery_code_point($char) . " ";
        }
    }
    if (preg_match('/[a-z]/', $text) && preg_match('/[A-Z]/', $text)) {
        // Humps count as word breaks only in a name written in mixed case.
        $text = preg_replace('/([a-z0-9])(?=[A-Z])|([A-Z])(?=[A-Z][a-z])/', '$1$2 ', $text);
    }
    $words = preg_split('/[^A-Za-z0-9]+/', $text, -1, PREG_SPLIT_NO_EMPTY);
    if (!$words) {
        $words = array("unnamed");
    }
    if (ord($words[0][0]) >= ord("0") && ord($words[0][0]) <= ord("9")) {
        $words[0] = "n" . $words[0];
    }
    return array_map('strtolower', $words);
}

// The name in a style: "pascal" (OrderLine), "camel" (orderLine), "snake" (order_line),
// "kebab" (order-line). $reserved lists the words the language keeps for itself (compared
// ignoring case when $ignoreCase); $taken holds the names given so far in the scope, by their
// lower case, so that two names never differ in letter case alone (file systems may not tell).
function gallery_name($name, $style, array $reserved, array &$taken, $ignoreCase = false)
{
    $words = gallery_words($name);
    switch ($style) {
        case "snake":
            $result = implode("_", $words);
            break;
        case "kebab":
            $result = implode("-", $words);
            break;
        default:
            $result = implode("", array_map('ucfirst', $words));
            if ($style == "camel") {
                $result = lcfirst($result);
            }
    }
    $isReserved = function ($candidate) use ($reserved, $ignoreCase) {
        foreach ($reserved as $word) {
            if ($ignoreCase ? strcasecmp($word, $candidate) == 0 : $word === $candidate) {
                return true;
            }
        }
        return false;
    };
    if ($isReserved($result)) {
        $result .= "_";
    }
    $unique = $result;
    for ($i = 2; isset($taken[strtolower($unique)]) || $isReserved($unique); $i++) {
        $unique = $result . ($style == "snake" ? "_" : ($style == "kebab" ? "-" : "")) . $i;
    }
    $taken[strtolower($unique)] = true;
    return $unique;
}

// Text from the database as valid UTF-8: bytes that are not UTF-8 are read as Latin-1.
function gallery_text($text)
{
    if (preg_match('//u', $text)) {
        return $text;
    }
    return preg_replace_callback('/[\x80-\xFF]/', function ($m) {
        $byte = ord($m[0]);
        return chr(0xC0 | ($byte >> 6)) . chr(0x80 | ($byte & 0x3F));
    }, $text);
}

// Text for a one-line comment: line breaks and tabs become blanks.
function gallery_comment($text)
{
    return trim(preg_replace('/\s+/', ' ', gallery_text($text)));
}

// The columns of a table or view, each name once (an array column may come once per dimension).
function gallery_columns($DB, $table)
{
    $columns = array();
    $seen = array();
    foreach ($DB->Fields($table) as $field) {
        if (!isset($seen[$field["NAME"]])) {
            $seen[$field["NAME"]] = true;
            $columns[] = $field;
        }
    }
    return $columns;
}

// PHP's keywords and type names, which no class may take (PHP ignores their case), and the
// classes the files use.
$phpReserved = array("abstract", "and", "array", "as", "bool", "break", "callable", "case",
    "catch", "class", "clone", "const", "continue", "declare", "default", "die", "do", "echo",
    "else", "elseif", "empty", "enddeclare", "endfor", "endforeach", "endif", "endswitch",
    "endwhile", "enum", "eval", "exit", "extends", "false", "final", "finally", "float", "fn",
    "for", "foreach", "function", "global", "goto", "if", "implements", "include",
    "include_once", "instanceof", "insteadof", "int", "interface", "isset", "iterable", "list",
    "match", "mixed", "namespace", "never", "new", "null", "object", "or", "parent", "print",
    "private", "protected", "public", "readonly", "require", "require_once", "return", "self",
    "static", "string", "switch", "throw", "trait", "true", "try", "unset", "use", "var", "void",
    "while", "xor", "yield", "PDO", "PDOException");
// Neither a property nor a parameter may be called $this.
$phpVariableReserved = array("this");

function php_type($DB, $field)
{
    switch ($DB->Kind($field)) {
        case "integer": case "bigint": return "int";
        case "float": return "float";
        case "bool": return "bool";
        default: return "string";
    }
}

// How a value PDO fetched becomes the property's type; text and binary data may come as a
// stream (PostgreSQL's bytea, for one).
function php_cast($DB, $field, $value)
{
    switch (php_type($DB, $field)) {
        case "int": return "(int) " . $value;
        case "float": return "(float) " . $value;
        case "bool": return "(bool) " . $value;
        default: return "self::text(" . $value . ")";
    }
}

function php_string($text)
{
    return var_export(gallery_text($text), true);
}

// Text for a /** */ comment, which must not end early.
function php_doc($text)
{
    return str_replace("*/", "*\\/", gallery_comment($text));
}

$namespace = isset($Properties["Namespace"]) ? trim($Properties["Namespace"], " \\") : "";
if (!preg_match('/^[A-Za-z_][A-Za-z0-9_]*(\\\\[A-Za-z_][A-Za-z0-9_]*)*$/', $namespace)) {
    $namespace = "";
}

// Row classes first, so that a table called CUSTOMER_REPOSITORY keeps its name and the
// repository of CUSTOMER is the one that gets a number.
$classes = array();
$rows = array();
foreach ($DB->Tables() as $table) {
    $rows[$table] = gallery_name($table, "pascal", $phpReserved, $classes, true);
}
$repositories = array();
foreach ($DB->Tables() as $table) {
    if (!$DB->IsView($table) && $DB->Fields($table)) {
        $repositories[$table] =
            gallery_name($rows[$table] . "Repository", "pascal", $phpReserved, $classes, true);
    }
}

$files = array();
foreach ($DB->Tables() as $table) {
    $row = $rows[$table];
    $file = $row . ".php";
    $what = $DB->IsView($table) ? "view" : "table";
    $columns = gallery_columns($DB, $table);
    $properties = array();
    $property = array();
    $byName = array();
    foreach ($columns as $field) {
        $property[$field["NAME"]] =
            gallery_name($field["NAME"], "camel", $phpVariableReserved, $properties);
        $byName[$field["NAME"]] = $field;
    }

    plintor_file($file);
    echo "<?php\n\n";
    echo "// ", gallery_comment($table), " (", $what, "): generated by Plintor from the database ",
        "schema.\n";
    echo "// Edits are lost when it is generated again.\n\n";
    echo "declare(strict_types=1);\n\n";
    if ($namespace !== "") {
        echo "namespace ", $namespace, ";\n\n";
        echo "use PDO;\n";
        if (isset($repositories[$table])) {
            echo "use PDOException;\n";
        }
        echo "\n";
    }
    echo "/**\n";
    if ($DB->TableComment($table) !== "") {
        echo " * ", php_doc($DB->TableComment($table)), "\n *\n";
    }
    echo " * A row of ", php_doc($table), ".\n */\n";
    echo "final class ", $row, "\n{\n";
    foreach ($columns as $field) {
        $notes = array($field["NAME"] . " " . $DB->SqlType($field));
        if ($DB->IsKeyField($table, $field)) {
            $notes[] = "primary key";
        }
        if ($field["AUTO_INCREMENT"]) {
            $notes[] = "filled by the database";
        } elseif ($field["DEFAULT"] !== null) {
            $notes[] = "default " . $field["DEFAULT"];
        }
        if ($field["NOT NULL"]) {
            $notes[] = "not null";
        }
        if ($field["ENUM"]) {
            $notes[] = (strtoupper($field["TYPE"]) == "SET" ? "any of " : "one of ") .
                implode(", ", $field["ENUM"]);
        }
        if ($field["COMMENT"] !== "") {
            $notes[] = $field["COMMENT"];
        }
        echo "    /** ", php_doc(implode(", ", $notes)), " */\n";
        echo "    public ?", php_type($DB, $field), " $", $property[$field["NAME"]], " = null;\n\n";
    }
    echo "    /** A row from its column values, in column order. */\n";
    echo "    public static function fromValues(array \$values): self\n    {\n";
    echo "        \$row = new self();\n";
    foreach ($columns as $i => $field) {
        $value = "\$values[" . $i . "]";
        echo "        \$row->", $property[$field["NAME"]], " = ", $value, " === null ? null : ",
            php_cast($DB, $field, $value), ";\n";
    }
    echo "        return \$row;\n    }\n\n";
    echo "    private static function text(mixed \$value): string\n    {\n";
    echo "        return is_resource(\$value) ? (string) stream_get_contents(\$value) : ",
        "(string) \$value;\n";
    echo "    }\n}\n";

    if (isset($repositories[$table])) {
        $repository = $repositories[$table];
        $keys = array();
        foreach ($DB->KeyFieldNames($table) as $name) {
            if (isset($byName[$name])) {
                $keys[] = $name;
            }
        }
        $methods = array();
        $own = array("__construct", "find", "insert", "delete", "fetchOne", "conditions", "quote");
        foreach ($own as $name) {
            $methods[strtolower($name)] = true;
        }
        $signature = function ($names) use ($DB, $byName, $property) {
            return implode(", ", array_map(function ($name) use ($DB, $byName, $property) {
                return php_type($DB, $byName[$name]) . " $" . $property[$name];
            }, $names));
        };
        $where = function ($names) use ($property) {
            return "[" . implode(", ", array_map(function ($name) use ($property) {
                return php_string($name) . " => $" . $property[$name];
            }, $names)) . "]";
        };
        $generated = array();
        foreach ($columns as $field) {
            if ($field["AUTO_INCREMENT"] && php_type($DB, $field) == "int") {
                $generated[] = $field["NAME"];
            }
        }

        echo "\n/** Reads and writes rows of ", php_doc($table), ". */\n";
        echo "final class ", $repository, "\n{\n";
        echo "    private const TABLE = ", php_string($table), ";\n";
        echo "    /** The column of each property, in column order. */\n";
        echo "    private const COLUMNS = [\n";
        foreach ($columns as $field) {
            echo "        ", php_string($property[$field["NAME"]]), " => ",
                php_string($field["NAME"]), ",\n";
        }
        echo "    ];\n\n";
        echo "    private string \$quote;\n\n";
        echo "    public function __construct(private PDO \$db)\n    {\n";
        echo "        // MySQL quotes names with backquotes (unless in ANSI_QUOTES mode), the others\n";
        echo "        // as SQL does.\n";
        echo "        \$this->quote = \$db->getAttribute(PDO::ATTR_DRIVER_NAME) === 'mysql' ? '`' : ",
            "'\"';\n";
        echo "    }\n";
        if ($keys) {
            echo "\n    /** The row with this primary key, or null. */\n";
            echo "    public function find(", $signature($keys), "): ?", $row, "\n    {\n";
            echo "        return \$this->fetchOne(", $where($keys), ");\n    }\n";
        }
        $indexed = array(implode("\x00", $keys) => true);
        foreach ($DB->Indexes($table) as $index) {
            $plain = !array_diff($index["COLUMNS"], array_keys($byName));
            $columnsKey = implode("\x00", $index["COLUMNS"]);
            if (!$index["UNIQUE"] || $index["PRIMARY"] || !$plain || isset($indexed[$columnsKey])) {
                continue;
            }
            $indexed[$columnsKey] = true;
            $parts = array_map(function ($name) use ($property) {
                return $property[$name];
            }, $index["COLUMNS"]);
            $method = gallery_name("find_by_" . implode("_", $parts), "camel", array(), $methods);
            echo "\n    /** The row with these values of the unique index ", php_doc($index["NAME"]),
                ", or null. */\n";
            echo "    public function ", $method, "(", $signature($index["COLUMNS"]), "): ?", $row,
                "\n    {\n";
            echo "        return \$this->fetchOne(", $where($index["COLUMNS"]), ");\n    }\n";
        }
        echo "\n    /**\n";
        echo "     * Inserts the row. A property left null is left out, so the column takes its\n";
        echo "     * default.\n";
        if (count($generated) == 1) {
            echo "     * The key the database generates is read back where the driver tells it.\n";
        }
        echo "     */\n";
        echo "    public function insert(", $row, " \$row): void\n    {\n";
        echo "        \$columns = [];\n        \$values = [];\n";
        echo "        foreach (self::COLUMNS as \$property => \$column) {\n";
        echo "            if (\$row->\$property !== null) {\n";
        echo "                \$columns[] = \$this->quote(\$column);\n";
        echo "                \$value = \$row->\$property;\n";
        echo "                \$values[] = is_bool(\$value) ? (int) \$value : \$value;\n";
        echo "            }\n        }\n";
        echo "        \$sql = 'INSERT INTO ' . \$this->quote(self::TABLE);\n";
        echo "        \$sql .= \$columns ? ' (' . implode(', ', \$columns) . ') VALUES (' .\n";
        echo "            implode(', ', array_fill(0, count(\$columns), '?')) . ')' :\n";
        echo "            (\$this->quote === '`' ? ' () VALUES ()' : ' DEFAULT VALUES');\n";
        echo "        \$this->db->prepare(\$sql)->execute(\$values);\n";
        if (count($generated) == 1) {
            $name = $property[$generated[0]];
            echo "        if (\$row->", $name, " === null) {\n";
            echo "            // Not every driver knows the value it generated last (Firebird's\n";
            echo "            // does not).\n";
            echo "            try {\n";
            echo "                \$id = \$this->db->lastInsertId();\n";
            echo "            } catch (PDOException) {\n";
            echo "                \$id = false;\n";
            echo "            }\n";
            echo "            if (\$id !== false && \$id !== '') {\n";
            echo "                \$row->", $name, " = (int) \$id;\n            }\n";
            echo "        }\n";
        }
        echo "    }\n";
        if ($keys) {
            echo "\n    /** Deletes the row with this primary key; false when there was none. */\n";
            echo "    public function delete(", $signature($keys), "): bool\n    {\n";
            echo "        \$where = ", $where($keys), ";\n";
            echo "        \$statement = \$this->db->prepare('DELETE FROM ' . ",
                "\$this->quote(self::TABLE) .\n";
            echo "            ' WHERE ' . \$this->conditions(\$where));\n";
            echo "        \$statement->execute(array_values(\$where));\n";
            echo "        return \$statement->rowCount() > 0;\n    }\n";
        }
        echo "\n    /** @param array<string, mixed> \$where column => value */\n";
        echo "    private function fetchOne(array \$where): ?", $row, "\n    {\n";
        echo "        \$columns = array_map(fn (string \$column): string => \$this->quote(\$column),\n";
        echo "            self::COLUMNS);\n";
        echo "        \$statement = \$this->db->prepare('SELECT ' . implode(', ', \$columns) . ",
            "' FROM ' .\n";
        echo "            \$this->quote(self::TABLE) . ' WHERE ' . \$this->conditions(\$where));\n";
        echo "        \$statement->execute(array_values(\$where));\n";
        echo "        \$values = \$statement->fetch(PDO::FETCH_NUM);\n";
        echo "        return \$values === false ? null : ", $row, "::fromValues(\$values);\n";
        echo "    }\n\n";
        echo "    /** @param array<string, mixed> \$where column => value */\n";
        echo "    private function conditions(array \$where): string\n    {\n";
        echo "        \$conditions = [];\n";
        echo "        foreach (array_keys(\$where) as \$column) {\n";
        echo "            \$conditions[] = \$this->quote(\$column) . ' = ?';\n        }\n";
        echo "        return implode(' AND ', \$conditions);\n    }\n\n";
        echo "    private function quote(string \$name): string\n    {\n";
        echo "        \$doubled = str_replace(\$this->quote, \$this->quote . \$this->quote, \$name);\n";
        echo "        return \$this->quote . \$doubled . \$this->quote;\n";
        echo "    }\n}\n";
    }
    plintor_file("");
    echo $file, "\n";
}
