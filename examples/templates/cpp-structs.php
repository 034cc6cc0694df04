<?php
// cpp-structs.php: C++17 structs, one header per table and view, named after it in snake case
// (ORDER_LINE gives order_line.h with struct OrderLine). A member per column, in column order:
// INTEGER std::int32_t, BIGINT std::int64_t (unsigned ones std::uint32_t/std::uint64_t), floats
// double, booleans bool, everything else std::string (exact decimals, dates and times as text,
// binary data as bytes); a column that may be NULL is a std::optional. The headers need nothing
// but <cstdint>, <optional> and <string>. The structs live in the namespace of the property
// "Namespace" (default db). The main output lists the files.
//
//   plintor --run --template examples/templates/cpp-structs.php --connected \
//       --adapter TSQLiteReader --connection Database=examples/shop.sqlite --output-dir out/cpp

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

$cppReserved = array("alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor",
    "bool", "break", "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl",
    "concept", "const", "consteval", "constexpr", "constinit", "const_cast", "continue",
    "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept",
    "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
    // Macros the standard headers may define, and those GNU mode predefines.
    "errno", "assert", "offsetof", "setjmp", "unix", "linux", "std");

function cpp_type($DB, $field)
{
    $unsigned = !empty($field["UNSIGNED"]);
    switch ($DB->Kind($field)) {
        case "integer": return $unsigned ? "std::uint32_t" : "std::int32_t";
        case "bigint": return $unsigned ? "std::uint64_t" : "std::int64_t";
        case "float": return "double";
        case "bool": return "bool";
        default: return "std::string";
    }
}

// A // comment must not end in a backslash: it would swallow the next line.
function cpp_comment($text)
{
    return rtrim(gallery_comment($text), "\\ ");
}

$namespace = isset($Properties["Namespace"]) ? trim($Properties["Namespace"]) : "";
if (!preg_match('/^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$/', $namespace)) {
    $namespace = "db";
}

$structs = array();
$files = array();
foreach ($DB->Tables() as $table) {
    $struct = gallery_name($table, "pascal", $cppReserved, $structs);
    $file = gallery_name($struct, "snake", array(), $files) . ".h";
    $what = $DB->IsView($table) ? "view" : "table";

    $lines = array();
    $members = array();
    foreach (gallery_columns($DB, $table) as $field) {
        $key = $DB->IsKeyField($table, $field);
        $type = cpp_type($DB, $field);
        if (!$field["NOT NULL"] && !$key) {
            $type = "std::optional<" . $type . ">";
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
        if ($field["ENUM"]) {
            $notes[] = (strtoupper($field["TYPE"]) == "SET" ? "any of " : "one of ") .
                implode(", ", $field["ENUM"]);
        }
        if ($field["COMMENT"] !== "") {
            $notes[] = $field["COMMENT"];
        }
        $member = gallery_name($field["NAME"], "camel", $cppReserved, $members);
        $lines[] = array($type . " " . $member . "{};", cpp_comment(implode(", ", $notes)));
    }
    $width = 0;
    foreach ($lines as $line) {
        $width = max($width, strlen($line[0]));
    }

    plintor_file($file);
    echo "// ", cpp_comment($table), " (", $what, "): generated by Plintor from the database ",
        "schema.\n";
    echo "// Edits are lost when it is generated again.\n";
    echo "#pragma once\n\n";
    echo "#include <cstdint>\n#include <optional>\n#include <string>\n\n";
    echo "namespace ", $namespace, " {\n\n";
    if ($DB->TableComment($table) !== "") {
        echo "/// ", cpp_comment($DB->TableComment($table)), "\n";
    }
    echo "struct ", $struct, " {\n";
    foreach ($lines as $line) {
        echo "    ", str_pad($line[0], $width), " // ", $line[1], "\n";
    }
    echo "};\n\n";
    echo "} // namespace ", $namespace, "\n";
    plintor_file("");
    echo $file, "\n";
}
