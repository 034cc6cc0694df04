<?php
// postgresql-ddl.php: PostgreSQL DDL that recreates the schema's tables, read from any
// database: one file per table, table_<name>.sql, with its CREATE TABLE (columns, NOT NULL,
// defaults, identity, primary key, unique constraints) and comments, and then the foreign keys
// in zz_foreign_keys.sql, so that loading the files in name order works whatever points where:
//
//   for f in out/postgresql/*.sql; do psql -v ON_ERROR_STOP=1 -d DB -f "$f"; done
//
// Views are skipped: their queries are written in the source database's dialect. Types come
// from the column's kind, length, precision and scale (floats become double precision, so no
// value loses digits; an enum becomes text with a CHECK of its values; what PostgreSQL has no
// type for becomes text). Defaults are kept where PostgreSQL reads them alike: numbers, quoted
// strings, booleans, dates, and the current date and time in any of the sources' spellings;
// others are left out with a comment. Columns the database fills become identity columns.
// Names written in one letter case (CUSTOMER, customer) become lower case, as PostgreSQL
// folds unquoted names; others keep their spelling. All are quoted. The main output lists the
// files.
//
//   plintor --run --template examples/templates/postgresql-ddl.php --connected \
//       --adapter TSQLiteReader --connection Database=examples/shop.sqlite \
//       --output-dir out/postgresql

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

function pg_literal($text)
{
    return "'" . str_replace("'", "''", gallery_text($text)) . "'";
}

function pg_quote($name)
{
    return '"' . str_replace('"', '""', gallery_text($name)) . '"';
}

// The names of one scope (the tables, a table's columns): lower case for a plain name in one
// letter case unless another name of the scope folds to the same, else as spelled.
function pg_names(array $names)
{
    $folded = array();
    $count = array();
    foreach ($names as $name) {
        $single = preg_match('/^[A-Za-z_][A-Za-z0-9_$]*$/', $name) &&
            (strtoupper($name) === $name || strtolower($name) === $name);
        $folded[$name] = $single ? strtolower($name) : $name;
        $count[$folded[$name]] = isset($count[$folded[$name]]) ? $count[$folded[$name]] + 1 : 1;
    }
    $result = array();
    foreach ($names as $name) {
        $result[$name] = pg_quote($count[$folded[$name]] > 1 ? $name : $folded[$name]);
    }
    return $result;
}

// The column's type in PostgreSQL, and a note when it had to be approximated.
function pg_type($DB, $field, &$note)
{
    $type = strtoupper($field["TYPE"]);
    $unsigned = !empty($field["UNSIGNED"]);
    switch ($DB->Kind($field)) {
        case "integer":
            $smallTypes = array("SMALLINT", "SHORT", "INT2", "TINYINT", "SMALLSERIAL");
            $small = in_array($type, $smallTypes, true);
            if ($unsigned) {
                return $small ? "integer" : "bigint";
            }
            return $small ? "smallint" : "integer";
        case "bigint":
            // MySQL's keys are often BIGINT UNSIGNED, and so are the columns that point at
            // them: bigint keeps them keys (numeric could neither be an identity nor match).
            if ($unsigned) {
                $note = "unsigned in the source: values over 9223372036854775807 do not fit";
            }
            return "bigint";
        case "decimal":
            $scale = abs((int) $field["SCALE"]);
            $precision = isset($field["PRECISION"]) ? (int) $field["PRECISION"] : 0;
            if ($precision <= 0) {
                // A Firebird NUMERIC without a stated precision: the most its storage holds.
                $byStorage = array("SHORT" => 4, "LONG" => 9, "INT32" => 9, "INT64" => 18);
                $precision = isset($byStorage[$type]) ? $byStorage[$type] : 0;
            }
            if ($precision <= 0 || $precision > 1000) {
                return "numeric";
            }
            return "numeric(" . max($precision, $scale) . "," . $scale . ")";
        case "float":
            return "double precision";
        case "bool":
            return "boolean";
        case "string":
            $length = (int) $field["LENGTH"];
            $fixed = in_array($type, array("CHAR", "CHARACTER", "NCHAR", "BPCHAR", "TEXT"), true);
            if ($length > 10485760) {
                return "text";
            }
            return ($fixed ? "char" : "varchar") . ($length > 0 ? "(" . $length . ")" : "");
        case "binary":
            return "bytea";
        case "date":
            return "date";
        case "time": case "timestamp":
            $zone = preg_match('/TZ|WITH TIME ZONE/', $type) ? " with time zone" : "";
            return ($DB->Kind($field) == "time" ? "time" : "timestamp") . $zone;
        case "uuid":
            return "uuid";
        case "json":
            return $type == "JSON" ? "json" : "jsonb";
        case "text": case "enum":
            return "text";
        default:
            $note = "kind other, was " . $DB->SqlType($field);
            return "text";
    }
}

// The default as PostgreSQL reads it alike; null when there is none or it does not carry over.
function pg_default($DB, $field)
{
    $default = trim($field["DEFAULT"]);
    if (strpos($default, "\0") !== false) {
        return null;
    }
    // Parentheses (SQLite's "(0)") and PostgreSQL's casts ('new'::character varying).
    while (preg_match('/^\((.*)\)$/s', $default, $m)) {
        $default = trim($m[1]);
    }
    $default = preg_replace('/::[A-Za-z ]+(\([0-9, ]+\))?(\[\])?$/', '', $default);
    $quoted = null;
    if (preg_match("/^'((?:[^']|'')*)'$/s", $default, $m)) {
        $quoted = str_replace("''", "'", $m[1]);
    }
    $plain = $quoted !== null ? $quoted : $default;
    $word = strtoupper(preg_replace('/\s*\(\s*[0-9]*\s*\)$/', '', $plain));
    $kind = $DB->Kind($field);
    switch ($kind) {
        case "integer": case "bigint": case "decimal": case "float":
            $number = '/^[-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?$/';
            return preg_match($number, $plain) ? $plain : null;
        case "bool":
            if (in_array($word, array("1", "TRUE", "T", "Y", "YES", "ON", "B'1'"), true)) {
                return "TRUE";
            }
            $false = array("0", "FALSE", "F", "N", "NO", "OFF", "B'0'");
            return in_array($word, $false, true) ? "FALSE" : null;
        case "string": case "text": case "enum": case "uuid": case "json":
            if ($quoted !== null) {
                return pg_literal($quoted);
            }
            // A number a database states without quotes (MySQL may) is still the text.
            return preg_match('/^[-+]?[0-9]+(\.[0-9]+)?$/', $plain) ? pg_literal($plain) : null;
        case "date": case "time": case "timestamp":
            $now = array("CURRENT_TIMESTAMP", "NOW", "LOCALTIMESTAMP", "GETDATE", "DATETIME");
            if (in_array($word, $now, true) || $word == "CURRENT_DATE" || $word == "TODAY" ||
                $word == "CURRENT_TIME" || $word == "LOCALTIME") {
                if ($kind == "date" || $word == "CURRENT_DATE" || $word == "TODAY") {
                    return $kind == "time" ? null : "CURRENT_DATE";
                }
                return $kind == "time" ? "CURRENT_TIME" : "CURRENT_TIMESTAMP";
            }
            // A date or a time of the ISO format, as long as it is a real one ('0000-00-00' is
            // MySQL's alone).
            $time = '[0-9]{2}:[0-9]{2}(:[0-9]{2}(\.[0-9]+)?)?';
            if ($quoted === null) {
                return null;
            }
            if ($kind != "time" &&
                preg_match('/^([0-9]{4})-([0-9]{2})-([0-9]{2})([ T]' . $time . ')?$/', $quoted, $d)) {
                $real = checkdate((int) $d[2], (int) $d[3], (int) $d[1]) && (int) $d[1] > 0;
                return $real ? pg_literal($quoted) : null;
            }
            $isTime = $kind == "time" && preg_match('/^' . $time . '$/', $quoted);
            return $isTime ? pg_literal($quoted) : null;
        default:
            return null;
    }
}

$tables = array();
foreach ($DB->Tables() as $table) {
    if (!$DB->IsView($table) && gallery_columns($DB, $table)) {
        $tables[] = $table;
    }
}
$tableNames = pg_names($tables);
$columnNames = array();
foreach ($tables as $table) {
    $columnNames[$table] = pg_names(array_map(function ($f) {
        return $f["NAME"];
    }, gallery_columns($DB, $table)));
}
$quoteColumns = function ($table, array $columns) use (&$columnNames) {
    return implode(", ", array_map(function ($c) use (&$columnNames, $table) {
        return $columnNames[$table][$c];
    }, $columns));
};

// The column sets a foreign key may point at: the primary key and the unique constraints.
$uniqueSets = array();
$files = array();
foreach ($tables as $table) {
    $names = $columnNames[$table];
    $lines = array();
    foreach (gallery_columns($DB, $table) as $field) {
        $note = "";
        $type = pg_type($DB, $field, $note);
        $line = $names[$field["NAME"]] . " " . $type;
        if ($field["NOT NULL"] || $DB->IsKeyField($table, $field)) {
            $line .= " NOT NULL";
        }
        $integer = in_array($type, array("smallint", "integer", "bigint"), true);
        if ($field["AUTO_INCREMENT"] && $integer) {
            $line .= " GENERATED BY DEFAULT AS IDENTITY";
        } elseif ($field["DEFAULT"] !== null) {
            $default = pg_default($DB, $field);
            if ($default !== null) {
                $line .= " DEFAULT " . $default;
            } else {
                $note = trim($note . "; default " . $field["DEFAULT"] . " not carried over", "; ");
            }
        } elseif ($field["AUTO_INCREMENT"]) {
            $note = trim($note . "; filled by the source database", "; ");
        }
        if ($DB->Kind($field) == "enum" && $field["ENUM"] && strtoupper($field["TYPE"]) != "SET") {
            $line .= " CHECK (" . $names[$field["NAME"]] . " IN (" .
                implode(", ", array_map('pg_literal', $field["ENUM"])) . "))";
        }
        $lines[] = array($line, $note);
    }
    $keys = array_values(array_filter($DB->KeyFieldNames($table), function ($k) use ($names) {
        return isset($names[$k]);
    }));
    $uniqueSets[$table] = array();
    if ($keys) {
        $lines[] = array("PRIMARY KEY (" . $quoteColumns($table, $keys) . ")", "");
        $set = $keys;
        sort($set);
        $uniqueSets[$table][implode("\x00", $set)] = true;
    }
    foreach ($DB->Indexes($table) as $index) {
        $set = $index["COLUMNS"];
        sort($set);
        $id = implode("\x00", $set);
        $plain = !array_diff($index["COLUMNS"], array_keys($names));
        if (!$index["UNIQUE"] || $index["PRIMARY"] || !$plain || isset($uniqueSets[$table][$id])) {
            continue;
        }
        $uniqueSets[$table][$id] = true;
        $lines[] = array("UNIQUE (" . $quoteColumns($table, $index["COLUMNS"]) . ")",
            "index " . gallery_comment($index["NAME"]));
    }

    $file = "table_" . gallery_name($table, "snake", array(), $files) . ".sql";
    plintor_file($file);
    echo "-- ", gallery_comment($table), ": generated by Plintor from the database schema, ",
        "for PostgreSQL.\n";
    echo "-- Load the files in name order: the foreign keys come last, in zz_foreign_keys.sql.\n\n";
    echo "CREATE TABLE ", $tableNames[$table], " (\n";
    foreach ($lines as $i => $line) {
        echo "    ", $line[0], $i + 1 < count($lines) ? "," : "";
        echo $line[1] !== "" ? " -- " . gallery_comment($line[1]) : "", "\n";
    }
    echo ");\n";
    if ($DB->TableComment($table) !== "") {
        echo "\nCOMMENT ON TABLE ", $tableNames[$table], " IS ",
            pg_literal($DB->TableComment($table)), ";\n";
    }
    $first = true;
    foreach (gallery_columns($DB, $table) as $field) {
        if ($field["COMMENT"] !== "") {
            echo $first ? "\n" : "", "COMMENT ON COLUMN ", $tableNames[$table], ".",
                $names[$field["NAME"]], " IS ", pg_literal($field["COMMENT"]), ";\n";
            $first = false;
        }
    }
    plintor_file("");
    echo $file, "\n";
}

plintor_file("zz_foreign_keys.sql");
echo "-- Foreign keys: generated by Plintor from the database schema, for PostgreSQL.\n";
echo "-- Loaded after every table, so that a key may point at any of them.\n";
$views = array_values(array_filter($DB->Tables(), function ($t) use ($DB) {
    return $DB->IsView($t);
}));
if ($views) {
    echo "-- Views are not recreated (their queries are in the source's dialect): ",
        gallery_comment(implode(", ", $views)), ".\n";
}
$count = 0;
foreach ($tables as $table) {
    $constraints = array();
    foreach ($DB->ForeignKeys($table) as $fk) {
        $ref = $fk["REF_TABLE"];
        $set = $fk["REF_COLUMNS"];
        sort($set);
        $why = "";
        if (!isset($tableNames[$ref])) {
            $why = $DB->IsView($ref) ? "it points at a view" : "it points at a table not read";
        } elseif (count($fk["COLUMNS"]) != count($fk["REF_COLUMNS"]) || !$fk["COLUMNS"] ||
                  array_diff($fk["COLUMNS"], array_keys($columnNames[$table])) ||
                  array_diff($fk["REF_COLUMNS"], array_keys($columnNames[$ref]))) {
            $why = "its columns are not all there";
        } elseif (!isset($uniqueSets[$ref][implode("\x00", $set)])) {
            $why = "PostgreSQL needs a primary key or unique constraint on the columns it " .
                "points at";
        }
        echo "\n";
        if ($why !== "") {
            echo "-- Left out, ", $why, ": ", gallery_comment($table),
                " (", gallery_comment(implode(", ", $fk["COLUMNS"])), ") -> ", gallery_comment($ref),
                " (", gallery_comment(implode(", ", $fk["REF_COLUMNS"])), ")\n";
            continue;
        }
        echo "ALTER TABLE ", $tableNames[$table], " ADD ";
        if ($fk["NAME"] !== "") {
            $name = pg_names(array($fk["NAME"]))[$fk["NAME"]];
            if (!isset($constraints[$name])) {
                $constraints[$name] = true;
                echo "CONSTRAINT ", $name, " ";
            }
        }
        echo "FOREIGN KEY (", $quoteColumns($table, $fk["COLUMNS"]), ")\n";
        echo "    REFERENCES ", $tableNames[$ref], " (", $quoteColumns($ref, $fk["REF_COLUMNS"]), ")";
        foreach (array("ON_DELETE" => "ON DELETE", "ON_UPDATE" => "ON UPDATE") as $key => $words) {
            if ($fk[$key] !== "" && $fk[$key] !== "NO ACTION") {
                echo " ", $words, " ", $fk[$key];
            }
        }
        echo ";\n";
        $count++;
    }
}
if ($count == 0) {
    echo "\n-- None.\n";
}
plintor_file("");
echo "zz_foreign_keys.sql\n";
