<?php
// markdown-dictionary.php: a Markdown data dictionary: index.md lists the tables and views with
// a link to a page of each, named after it in snake case (ORDER_LINE gives order_line.md). A
// page tells the columns (type, kind, NULL, default, comment), the primary key, the foreign
// keys both ways with links, and the indexes. The property "Title" heads the index (default
// "Data dictionary"). The main output lists the files.
//
//   plintor --run --template examples/templates/markdown-dictionary.php --connected \
//       --adapter TSQLiteReader --connection Database=examples/shop.sqlite \
//       --output-dir out/markdown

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

// Text as Markdown shows it literally: on one line, with its markup characters escaped.
function md_text($text)
{
    return preg_replace('/[\\\\`*_\[\]<>|~&#!]/', '\\\\$0', gallery_comment($text));
}

// A name as code: the fence is longer than any run of backquotes in it.
function md_code($text)
{
    $text = gallery_comment($text);
    if ($text === "") {
        return "(empty)";
    }
    $longest = 0;
    if (preg_match_all('/`+/', $text, $m)) {
        $longest = max(array_map('strlen', $m[0]));
    }
    $fence = str_repeat("`", $longest + 1);
    $pad = $text[0] == "`" || substr($text, -1) == "`" ? " " : "";
    // A table cell ends at a bar even within code.
    return $fence . $pad . str_replace("|", "\\|", $text) . $pad . $fence;
}

function md_codes(array $names)
{
    return implode(", ", array_map('md_code', $names));
}

$title = "Data dictionary";
if (isset($Properties["Title"]) && trim($Properties["Title"]) !== "") {
    $title = $Properties["Title"];
}

$files = array("index" => true);
$pages = array();
foreach ($DB->Tables() as $table) {
    $pages[$table] = gallery_name($table, "snake", array(), $files) . ".md";
}
$link = function ($table) use ($pages) {
    if (!isset($pages[$table])) {
        return md_text($table);
    }
    return "[" . md_text($table) . "](" . $pages[$table] . ")";
};

$counts = array("table" => 0, "view" => 0);
foreach ($DB->Tables() as $table) {
    $counts[$DB->IsView($table) ? "view" : "table"]++;
}

plintor_file("index.md");
echo "# ", md_text($title), "\n\n";
echo "Generated by Plintor from the database schema: ",
    $counts["table"], $counts["table"] == 1 ? " table" : " tables", " and ",
    $counts["view"], $counts["view"] == 1 ? " view" : " views", ".\n\n";
echo "| Name | Kind | Columns | Primary key | Comment |\n|---|---|---|---|---|\n";
foreach ($DB->Tables() as $table) {
    echo "| ", $link($table), " | ", $DB->IsView($table) ? "view" : "table", " | ",
        count(gallery_columns($DB, $table)), " | ", md_codes($DB->KeyFieldNames($table)), " | ",
        md_text($DB->TableComment($table)), " |\n";
}
plintor_file("");
echo "index.md\n";

foreach ($DB->Tables() as $table) {
    $view = $DB->IsView($table);
    plintor_file($pages[$table]);
    echo "# ", md_text($table), "\n\n";
    echo $view ? "View" : "Table", " of the [", md_text($title), "](index.md).";
    if ($DB->TableComment($table) !== "") {
        echo "\n\n", md_text($DB->TableComment($table));
    }
    echo "\n\n";
    if (!$view) {
        $keys = $DB->KeyFieldNames($table);
        echo $keys ? "Primary key: " . md_codes($keys) : "No primary key", ".\n\n";
    }

    echo "## Columns\n\n";
    echo "| # | Column | Type | Kind | Null | Default | Comment |\n|---|---|---|---|---|---|---|\n";
    foreach (gallery_columns($DB, $table) as $i => $field) {
        $type = $DB->SqlType($field);
        if ($field["ENUM"] && strpos($type, "(") === false) {
            $type .= " (" . implode(", ", $field["ENUM"]) . ")";
        }
        $default = $field["AUTO_INCREMENT"] ? "filled by the database" :
            ($field["DEFAULT"] !== null ? md_code($field["DEFAULT"]) : "");
        $notes = $DB->IsKeyField($table, $field) ? "Primary key." : "";
        if ($field["COMMENT"] !== "") {
            $notes = trim($notes . " " . md_text($field["COMMENT"]));
        }
        echo "| ", $i + 1, " | ", md_code($field["NAME"]), " | ", md_text($type), " | ",
            $DB->Kind($field), " | ", $field["NOT NULL"] ? "not null" : "null", " | ", $default,
            " | ", $notes, " |\n";
    }

    if ($DB->ForeignKeys($table)) {
        echo "\n## Foreign keys\n\n";
        foreach ($DB->ForeignKeys($table) as $fk) {
            $actions = "";
            $words = array("ON_DELETE" => "on delete", "ON_UPDATE" => "on update");
            foreach ($words as $key => $action) {
                if ($fk[$key] !== "" && $fk[$key] !== "NO ACTION") {
                    $actions .= ", " . $action . " " . strtolower($fk[$key]);
                }
            }
            echo "- ", $fk["NAME"] !== "" ? md_code($fk["NAME"]) . ": " : "",
                md_codes($fk["COLUMNS"]), " → ", $link($fk["REF_TABLE"]),
                " (", md_codes($fk["REF_COLUMNS"]), ")", $actions, "\n";
        }
    }
    if ($DB->References($table)) {
        echo "\n## Referenced by\n\n";
        foreach ($DB->References($table) as $fk) {
            echo "- ", $link($fk["TABLE"]), " (", md_codes($fk["COLUMNS"]), ")",
                $fk["NAME"] !== "" ? ", " . md_code($fk["NAME"]) : "", "\n";
        }
    }
    if ($DB->Indexes($table)) {
        echo "\n## Indexes\n\n";
        foreach ($DB->Indexes($table) as $index) {
            echo "- ", md_code($index["NAME"]), ": ", md_codes($index["COLUMNS"]),
                $index["PRIMARY"] ? " (primary key)" : ($index["UNIQUE"] ? " (unique)" : ""), "\n";
        }
    }
    plintor_file("");
    echo $pages[$table], "\n";
}
