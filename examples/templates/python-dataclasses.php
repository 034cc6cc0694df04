<?php
// python-dataclasses.php: Python 3 dataclasses, one module per table and view, named after it in
// snake case (ORDER_LINE gives order_line.py with class OrderLine). A field per column with its
// type hint: int, float, Decimal, bool, str, bytes, datetime's date, time and datetime, Any for
// JSON and what no type fits; Optional where the column may be NULL. A field gets a default
// where the column may be NULL, has a default (the same value in Python where it is a plain
// literal, else None: the database fills it in) or is filled by the database; fields with a
// default come after those without, as dataclasses require. The main output lists the files.
//
//   plintor --run --template examples/templates/python-dataclasses.php --connected \
//       --adapter TSQLiteReader --connection Database=examples/shop.sqlite --output-dir out/python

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

$pyReserved = array("False", "None", "True", "and", "as", "assert", "async", "await", "break",
    "class", "continue", "def", "del", "elif", "else", "except", "finally", "for", "from",
    "global", "if", "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise",
    "return", "try", "while", "with", "yield",
    // The names the modules import.
    "annotations", "dataclass", "dt", "Any", "Decimal", "Optional");
// Modules of these names beside the generated ones could hide the standard library's.
$pyModules = array_merge($pyReserved, array("dataclasses", "datetime", "decimal", "typing"));

// The type hint of a column, and what the module must import for it.
function py_type($DB, $field, array &$imports)
{
    switch ($DB->Kind($field)) {
        case "integer": case "bigint": return "int";
        case "float": return "float";
        case "decimal": $imports["decimal"]["Decimal"] = true; return "Decimal";
        case "bool": return "bool";
        case "binary": return "bytes";
        case "date": $imports["datetime"] = true; return "dt.date";
        case "time": $imports["datetime"] = true; return "dt.time";
        case "timestamp": $imports["datetime"] = true; return "dt.datetime";
        case "json": case "other": $imports["typing"]["Any"] = true; return "Any";
        default: return "str";
    }
}

function py_string($text)
{
    $escaped = "";
    foreach (preg_split('//u', gallery_text($text), -1, PREG_SPLIT_NO_EMPTY) as $char) {
        if ($char == "\\" || $char == '"') {
            $escaped .= "\\" . $char;
        } elseif (strlen($char) == 1 && (ord($char) < 0x20 || ord($char) == 0x7F)) {
            $escaped .= sprintf("\\x%02x", ord($char));
        } else {
            $escaped .= $char;
        }
    }
    return '"' . $escaped . '"';
}

// The Python value of a column default that is a plain literal; null for anything else (a
// function, an expression, a value of a type without literals here).
function py_default($DB, $field, array &$imports)
{
    $default = trim($field["DEFAULT"]);
    // PostgreSQL states the type of a literal: '5'::integer, 'new'::character varying.
    $default = preg_replace('/^\((.*)\)$/s', '$1', $default);
    $default = preg_replace('/::[A-Za-z ]+(\[\])?$/', '', $default);
    $quoted = null;
    if (preg_match("/^'((?:[^']|'')*)'$/s", $default, $m)) {
        $quoted = str_replace("''", "'", $m[1]);
    }
    $plain = $quoted !== null ? $quoted : $default;
    switch ($DB->Kind($field)) {
        case "integer": case "bigint":
            // Python reads no leading zeros, and a PHP number could not hold every BIGINT.
            return preg_match('/^(-?)0*([0-9]+)$/', $plain, $n) ? $n[1] . $n[2] : null;
        case "float":
            if (!preg_match('/^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/', $plain)) {
                return null;
            }
            return preg_match('/[.eE]/', $plain) ? $plain : $plain . ".0";
        case "decimal":
            if (!preg_match('/^-?[0-9]+(\.[0-9]+)?$/', $plain)) {
                return null;
            }
            $imports["decimal"]["Decimal"] = true;
            return 'Decimal("' . $plain . '")';
        case "bool":
            $word = strtolower($plain);
            if (in_array($word, array("1", "true", "t", "y", "yes", "b'1'"), true)) {
                return "True";
            }
            $false = array("0", "false", "f", "n", "no", "b'0'");
            return in_array($word, $false, true) ? "False" : null;
        case "string": case "text": case "enum":
            return $quoted !== null ? py_string($quoted) : null;
        default:
            return null;
    }
}

$classes = array();
$modules = array();
foreach ($DB->Tables() as $table) {
    $class = gallery_name($table, "pascal", $pyReserved, $classes);
    $module = gallery_name($class, "snake", $pyModules, $modules);
    $what = $DB->IsView($table) ? "view" : "table";

    // module => true for "import module", or the names to import from it
    $imports = array("dataclasses" => array("dataclass" => true));
    $required = array();
    $defaulted = array();
    $names = array();
    $columns = gallery_columns($DB, $table);
    foreach ($columns as $field) {
        $key = $DB->IsKeyField($table, $field);
        $type = py_type($DB, $field, $imports);
        $nullable = !$field["NOT NULL"] && !$key;
        $notes = array($field["NAME"] . " " . $DB->SqlType($field));
        if ($key) {
            $notes[] = "primary key";
        }
        $value = null;
        if ($field["AUTO_INCREMENT"]) {
            $notes[] = "filled by the database";
        } elseif ($field["DEFAULT"] !== null) {
            $notes[] = "default " . $field["DEFAULT"];
            $value = py_default($DB, $field, $imports);
        }
        if ($field["ENUM"]) {
            $notes[] = (strtoupper($field["TYPE"]) == "SET" ? "any of " : "one of ") .
                implode(", ", $field["ENUM"]);
        }
        if ($field["COMMENT"] !== "") {
            $notes[] = $field["COMMENT"];
        }
        $filled = $field["AUTO_INCREMENT"] || $field["DEFAULT"] !== null;
        if ($value === null && ($nullable || $filled)) {
            // None stands for "not set": the database gives NULL, its default or the next key.
            $value = "None";
            $nullable = true;
        }
        if ($nullable) {
            $imports["typing"]["Optional"] = true;
            $type = "Optional[" . $type . "]";
        }
        $line = gallery_name($field["NAME"], "snake", $pyReserved, $names) . ": " . $type;
        $line .= $value === null ? "" : " = " . $value;
        $line = "    " . $line . "  # " . gallery_comment(implode(", ", $notes));
        if ($value === null) {
            $required[] = $line;
        } else {
            $defaulted[] = $line;
        }
    }
    // "import" lines before "from" lines, as isort orders them.
    ksort($imports);
    $importLines = isset($imports["datetime"]) ? array("import datetime as dt") : array();
    foreach ($imports as $from => $names) {
        if (is_array($names)) {
            ksort($names);
            $importLines[] = "from " . $from . " import " . implode(", ", array_keys($names));
        }
    }

    plintor_file($module . ".py");
    echo '"""', substr(py_string(gallery_comment($table)), 1, -1),
        " (", $what, "): generated by Plintor from the database schema.\n\n";
    echo "Edits are lost when it is generated again.\n", '"""', "\n\n";
    echo "from __future__ import annotations\n\n";
    foreach ($importLines as $import) {
        echo $import, "\n";
    }
    echo "\n\n@dataclass\nclass ", $class, ":\n";
    echo '    """';
    if ($DB->TableComment($table) !== "") {
        echo substr(py_string(gallery_comment($DB->TableComment($table))), 1, -1), "\n\n    ";
    }
    $columnNames = array_map(function ($f) { return gallery_comment($f["NAME"]); }, $columns);
    $summary = "A row of " . gallery_comment($table) . "; its columns in order: " .
        implode(", ", $columnNames) . ".";
    echo wordwrap(substr(py_string($summary), 1, -1), 92, "\n    "), "\n    ", '"""', "\n\n";
    foreach (array_merge($required, $defaulted) as $line) {
        echo $line, "\n";
    }
    plintor_file("");
    echo $module, ".py\n";
}
