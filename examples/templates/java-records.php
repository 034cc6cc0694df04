<?php
// java-records.php: Java records, one .java file per table and view, named after it
// (ORDER_LINE gives OrderLine.java with record OrderLine). A component per column: int, long,
// double, boolean, java.math.BigDecimal, String, byte[], java.time.LocalDate, LocalTime and
// LocalDateTime; the boxed type (Integer, Long, Double, Boolean) where the column may be NULL.
// The property "Package" names the package (default model). The main output lists the files.
//
//   plintor --run --template examples/templates/java-records.php --connected \
//       --adapter TSQLiteReader --connection Database=examples/shop.sqlite --output-dir out/java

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

$javaKeywords = array("abstract", "assert", "boolean", "break", "byte", "case", "catch", "char",
    "class", "const", "continue", "default", "do", "double", "else", "enum", "extends", "false",
    "final", "finally", "float", "for", "goto", "if", "implements", "import", "instanceof", "int",
    "interface", "long", "native", "new", "null", "package", "private", "protected", "public",
    "return", "short", "static", "strictfp", "super", "switch", "synchronized", "this", "throw",
    "throws", "transient", "true", "try", "void", "volatile", "while", "_");
// A record component may not be called like a method of Object, nor be a keyword.
$javaComponents = array_merge($javaKeywords, array("clone", "finalize", "getClass", "hashCode",
    "notify", "notifyAll", "toString", "wait"));
// A record called like a type of java.lang it uses, or its own supertype, would hide it.
$javaTypes = array("Boolean", "Double", "Integer", "Long", "Object", "Record", "String");

function java_type($DB, $field, $nullable)
{
    switch ($DB->Kind($field)) {
        case "integer":
            // An unsigned INT may exceed int.
            if (!empty($field["UNSIGNED"])) {
                return $nullable ? "Long" : "long";
            }
            return $nullable ? "Integer" : "int";
        case "bigint":
            if (!empty($field["UNSIGNED"])) {
                return "java.math.BigInteger";
            }
            return $nullable ? "Long" : "long";
        case "float": return $nullable ? "Double" : "double";
        case "bool": return $nullable ? "Boolean" : "boolean";
        case "decimal": return "java.math.BigDecimal";
        case "binary": return "byte[]";
        case "date": return "java.time.LocalDate";
        case "time": return "java.time.LocalTime";
        case "timestamp": return "java.time.LocalDateTime";
        default: return "String";
    }
}

// Text for a comment: no end of a /** */ comment, and no \u escape, which Java reads before
// anything else (with every backslash doubled none can start one).
function java_doc($text)
{
    return str_replace(array("\\", "*/"), array("\\\\", "*&#47;"), gallery_comment($text));
}

$package = isset($Properties["Package"]) ? trim($Properties["Package"]) : "";
$valid = preg_match('/^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*$/', $package);
foreach (explode(".", $package) as $part) {
    $valid = $valid && !in_array($part, $javaKeywords, true);
}
if (!$valid) {
    $package = "model";
}

$records = array();
foreach ($DB->Tables() as $table) {
    // File names follow the record's name, so the two are unique together.
    $record = gallery_name($table, "pascal", $javaTypes, $records);
    $file = $record . ".java";
    $what = $DB->IsView($table) ? "view" : "table";

    $components = array();
    $names = array();
    foreach (gallery_columns($DB, $table) as $field) {
        $key = $DB->IsKeyField($table, $field);
        $notes = array($field["NAME"] . " " . $DB->SqlType($field));
        if ($key) {
            $notes[] = "primary key";
        }
        if ($field["AUTO_INCREMENT"]) {
            $notes[] = "filled by the database";
        } elseif ($field["DEFAULT"] !== null) {
            $notes[] = "default " . $field["DEFAULT"];
        }
        if (!$field["NOT NULL"] && !$key) {
            $notes[] = "may be null";
        }
        if ($field["ENUM"]) {
            $notes[] = (strtoupper($field["TYPE"]) == "SET" ? "any of " : "one of ") .
                implode(", ", $field["ENUM"]);
        }
        if ($field["COMMENT"] !== "") {
            $notes[] = $field["COMMENT"];
        }
        $name = gallery_name($field["NAME"], "camel", $javaComponents, $names);
        $components[] = array($name, java_type($DB, $field, !$field["NOT NULL"] && !$key),
            java_doc(implode(", ", $notes)));
    }

    plintor_file($file);
    echo "// ", java_doc($table), " (", $what, "): generated by Plintor from the database ",
        "schema.\n";
    echo "// Edits are lost when it is generated again.\n";
    echo "package ", $package, ";\n\n";
    echo "/**\n";
    if ($DB->TableComment($table) !== "") {
        echo " * ", java_doc($DB->TableComment($table)), "\n *\n";
    }
    echo " * A row of ", java_doc($table), ".\n *\n";
    foreach ($components as $component) {
        echo " * @param ", $component[0], " ", $component[2], "\n";
    }
    echo " */\n";
    echo "public record ", $record, "(";
    foreach ($components as $i => $component) {
        echo $i ? ",\n" : "\n", "        ", $component[1], " ", $component[0];
    }
    echo ") {\n}\n";
    plintor_file("");
    echo $file, "\n";
}
