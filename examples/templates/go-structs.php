<?php
// go-structs.php: Go structs, one .go file per table and view in one package, named after it in
// snake case (ORDER_LINE gives order_line.go with type OrderLine). An exported field per column
// with a db:"NAME" tag: int32 and int64 (uint32, uint64 for unsigned columns), float64, bool,
// string (exact decimals as text), []byte, time.Time; where the column may be NULL the
// database/sql type (sql.NullInt32, sql.NullInt64, sql.NullFloat64, sql.NullBool,
// sql.NullString, sql.NullTime), a pointer for unsigned numbers, a nil slice for binary data.
// The property "Package" names the package (default models). The main output lists the files.
//
//   plintor --run --template examples/templates/go-structs.php --connected \
//       --adapter TSQLiteReader --connection Database=examples/shop.sqlite --output-dir out/go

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

// Exported names never meet Go's keywords; file names must not end in what the go tool reads
// as a build constraint (_test, _linux, _amd64, ...), nor start with "_".
$goConstraints = array("test", "aix", "android", "darwin", "dragonfly", "freebsd", "hurd",
    "illumos", "ios", "js", "linux", "nacl", "netbsd", "openbsd", "plan9", "solaris", "wasip1",
    "windows", "zos", "386", "amd64", "amd64p32", "arm", "armbe", "arm64", "arm64be", "loong64",
    "mips", "mipsle", "mips64", "mips64le", "mips64p32", "mips64p32le", "ppc", "ppc64",
    "ppc64le", "riscv", "riscv64", "s390", "s390x", "sparc", "sparc64", "wasm");

// The field's type, and the package it needs ("" for none).
function go_type($DB, $field, $nullable, array &$imports)
{
    $unsigned = !empty($field["UNSIGNED"]);
    switch ($DB->Kind($field)) {
        case "integer": $type = $unsigned ? "uint32" : "int32"; $null = "sql.NullInt32"; break;
        case "bigint": $type = $unsigned ? "uint64" : "int64"; $null = "sql.NullInt64"; break;
        case "float": $type = "float64"; $null = "sql.NullFloat64"; break;
        case "bool": $type = "bool"; $null = "sql.NullBool"; break;
        case "binary": return "[]byte";
        case "date": case "timestamp":
            $imports[$nullable ? "database/sql" : "time"] = true;
            return $nullable ? "sql.NullTime" : "time.Time";
        default: $type = "string"; $null = "sql.NullString";
    }
    if (!$nullable) {
        return $type;
    }
    if ($unsigned) {
        return "*" . $type;
    }
    $imports["database/sql"] = true;
    return $null;
}

function go_comment($text)
{
    return gallery_comment($text);
}

// Pads to a width in characters, as gofmt counts them when it aligns.
function go_pad($text, $width)
{
    return $text . str_repeat(" ", max(0, $width - preg_match_all('/./us', $text)));
}

$goKeywords = array("break", "case", "chan", "const", "continue", "default", "defer", "else",
    "fallthrough", "for", "func", "go", "goto", "if", "import", "interface", "map", "package",
    "range", "return", "select", "struct", "switch", "type", "var");
$package = isset($Properties["Package"]) ? trim($Properties["Package"]) : "";
if (!preg_match('/^[a-z][a-z0-9_]*$/', $package) || in_array($package, $goKeywords, true)) {
    $package = "models";
}

$types = array();
$files = array();
foreach ($DB->Tables() as $table) {
    $type = gallery_name($table, "pascal", array(), $types);
    $base = gallery_name($type, "snake", array(), $files);
    $parts = explode("_", $base);
    if (count($parts) > 1 && in_array(end($parts), $goConstraints, true)) {
        $base = gallery_name($base . "_table", "snake", array(), $files);
    }
    $file = $base . ".go";
    $what = $DB->IsView($table) ? "view" : "table";

    $imports = array();
    $lines = array();
    $fields = array();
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
        if ($field["ENUM"]) {
            $notes[] = (strtoupper($field["TYPE"]) == "SET" ? "any of " : "one of ") .
                implode(", ", $field["ENUM"]);
        }
        if ($field["COMMENT"] !== "") {
            $notes[] = $field["COMMENT"];
        }
        // The tag is a raw string holding a quoted value: no backquote or control character
        // can be in it (such a column goes without a tag), a backslash or a quote is escaped.
        $tag = preg_match('/[`\x00-\x1F\x7F]/', $field["NAME"]) ? "" :
            "`db:\"" . addcslashes(gallery_text($field["NAME"]), "\\\"") . "\"`";
        $lines[] = array(gallery_name($field["NAME"], "pascal", array(), $fields),
            go_type($DB, $field, !$field["NOT NULL"] && !$key, $imports), $tag,
            go_comment(implode(", ", $notes)));
    }
    ksort($imports);
    // Aligned in columns, as gofmt writes them.
    $widths = array(0, 0, 0);
    foreach ($lines as $line) {
        for ($i = 0; $i < 3; $i++) {
            $widths[$i] = max($widths[$i], preg_match_all('/./us', $line[$i]));
        }
    }

    plintor_file($file);
    echo "// Code generated by Plintor from the database schema. DO NOT EDIT.\n\n";
    echo "package ", $package, "\n\n";
    if (count($imports) == 1) {
        echo "import \"", key($imports), "\"\n\n";
    } elseif ($imports) {
        echo "import (\n";
        foreach (array_keys($imports) as $import) {
            echo "\t\"", $import, "\"\n";
        }
        echo ")\n\n";
    }
    echo "// ", $type, " is a row of the ", $what, " ", go_comment($table), ".";
    if ($DB->TableComment($table) !== "") {
        echo "\n// ", go_comment($DB->TableComment($table));
    }
    echo "\ntype ", $type, " struct {\n";
    foreach ($lines as $line) {
        echo "\t", go_pad($line[0], $widths[0]), " ", go_pad($line[1], $widths[1]), " ",
            go_pad($line[2], $widths[2]), " // ", $line[3], "\n";
    }
    echo "}\n";
    plintor_file("");
    echo $file, "\n";
}
