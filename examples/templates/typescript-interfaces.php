<?php
// typescript-interfaces.php: TypeScript interfaces, one .ts file per table and view, named after
// it in kebab case (ORDER_LINE gives order-line.ts with interface OrderLine). A property per
// column: number for INTEGER and floats, string for BIGINT and exact decimals (a JavaScript
// number would round them), dates and times (ISO 8601 text) and text, boolean, Uint8Array for
// binary data, unknown for JSON and other types, a union of string literals for an enum;
// "| null" where the column may be NULL. The main output lists the files.
//
//   plintor --run --template examples/templates/typescript-interfaces.php --connected \
//       --adapter TSQLiteReader --connection Database=examples/shop.sqlite --output-dir out/ts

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

// Property names may be keywords in TypeScript, and type names are never the lower-case
// keywords; an interface must only not hide the global type the files use.
$tsReserved = array("Uint8Array");
// The module in the file name is imported by that name, which must not read as a keyword.
$tsModules = array("index");

function ts_string($text)
{
    return json_encode(gallery_text($text), JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
}

function ts_type($DB, $field)
{
    switch ($DB->Kind($field)) {
        case "integer": case "float": return "number";
        case "bool": return "boolean";
        case "binary": return "Uint8Array";
        case "json": case "other": return "unknown";
        case "enum":
            // A SET holds any of its values, joined by commas: a string.
            if ($field["ENUM"] && strtoupper($field["TYPE"]) != "SET") {
                return implode(" | ", array_map('ts_string', $field["ENUM"]));
            }
            return "string";
        default: return "string";
    }
}

// Text for a /** */ comment, which must not end early.
function ts_doc($text)
{
    return str_replace("*/", "*\\/", gallery_comment($text));
}

$interfaces = array();
$files = array();
foreach ($DB->Tables() as $table) {
    $interface = gallery_name($table, "pascal", $tsReserved, $interfaces);
    $file = gallery_name($interface, "kebab", $tsModules, $files) . ".ts";
    $what = $DB->IsView($table) ? "view" : "table";

    plintor_file($file);
    echo "// ", gallery_comment($table), " (", $what, "): generated by Plintor from the database ",
        "schema.\n";
    echo "// Edits are lost when it is generated again.\n\n";
    echo "/**\n";
    if ($DB->TableComment($table) !== "") {
        echo " * ", ts_doc($DB->TableComment($table)), "\n *\n";
    }
    echo " * A row of ", ts_doc($table), ".\n */\n";
    echo "export interface ", $interface, " {\n";
    $properties = array();
    foreach (gallery_columns($DB, $table) as $field) {
        $key = $DB->IsKeyField($table, $field);
        $type = ts_type($DB, $field);
        if (!$field["NOT NULL"] && !$key) {
            $type = (strpos($type, "|") !== false ? "(" . $type . ")" : $type) . " | null";
        }
        $notes = array($field["NAME"] . " " . $DB->SqlType($field));
        if ($key) {
            $notes[] = "primary key";
        }
        if ($field["AUTO_INCREMENT"]) {
            $notes[] = "filled by the database";
        } elseif ($field["DEFAULT"] !== null) {
            $notes[] = "default " . $field["DEFAULT"];
        }
        if ($field["COMMENT"] !== "") {
            $notes[] = $field["COMMENT"];
        }
        echo "  /** ", ts_doc(implode(", ", $notes)), " */\n";
        echo "  ", gallery_name($field["NAME"], "camel", array(), $properties), ": ", $type, ";\n";
    }
    echo "}\n";
    plintor_file("");
    echo $file, "\n";
}
