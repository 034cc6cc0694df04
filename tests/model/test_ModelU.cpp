/*
 * Checks the PHP code TDBInfo writes from a database model. The pieces are the table list, the
 * field and key-field arrays, the detail, foreign-key, index and property blocks, and
 * FillSkeleton, which normalises a skeleton's line breaks and splices those pieces in where
 * placeholders stand, matched in any case. Fixed cases compare byte for byte. The namespace
 * reference rebuilds every piece the simple way, and TRandomModels draws 4000 awkward models and
 * skeletons on which the real code must match it exactly.
 */
#include "model/ModelU.h"

#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"
#include "tests/support/TestFiles.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <random>

namespace {

// Builds a TFieldInfo; the arguments reach its constructor in the order name, type, length,
// precision, scale, not-null.
std::unique_ptr<TFieldInfo> Field(const char* name, const char* type, int length, int precision,
                                  int scale, bool notNull) {
    return std::make_unique<TFieldInfo>(name, type, length, precision, scale, notNull);
}

// CUSTOMER(ID INTEGER NOT NULL, NAME VARCHAR(30), AMOUNT DECIMAL(15,2) NOT NULL) with the key
// on (AMOUNT, ID): key columns that are not the leading ones, a key entry differing from its
// column entry; and an empty table NOTES.
std::unique_ptr<TDBInfo> SampleModel() {
    auto db = std::make_unique<TDBInfo>();
    auto customer = std::make_unique<TTableInfo>("CUSTOMER");
    customer->Fields.push_back(Field("ID", "INT32", 4, 0, 0, true));
    customer->Fields.push_back(Field("NAME", "VARCHAR", 30, 0, 0, false));
    customer->Fields.push_back(Field("AMOUNT", "DECIMAL", 8, 15, 2, true));
    // The key entry for AMOUNT has a type and a negative scale that differ from its field entry.
    // The expected text therefore shows the key-field code reads KeyFields and not Fields.
    customer->KeyFields.push_back(Field("AMOUNT", "INT64", 8, 15, -2, true));
    customer->KeyFields.push_back(Field("ID", "LONG", 4, 0, 0, true));
    db->Tables.push_back(std::move(customer));
    db->Tables.push_back(std::make_unique<TTableInfo>("NOTES"));
    // A repeated "Author" and a value holding "=" check that properties keep their order and
    // duplicates, and split at the first "=".
    db->Properties = {"Author=Ann", "Formula=a=b", "Author=Bob"};
    return db;
}

// Every original placeholder, each on its own CR LF line inside a PHP block.
const char* const kAllPlaceholders =
    "<?php\r\n/**TABLES**/\r\n/**FIELDS**/\r\n/**KEY_FIELDS**/\r\n/**PROPERTIES**/\r\n?>\r\n";

TEST(ModelCode, StatementsByteForByte) {
    auto db = SampleModel();
    EXPECT_EQ(db->GetTablesCode(), "$this->_tables = array('CUSTOMER','NOTES');");
    EXPECT_EQ(db->GetFieldsCode(*db->Tables[0]),
              "\t$this->_fields['CUSTOMER'] = array("
              "\r\n\t\tarray(\"NAME\"=>\"ID\",\"TYPE\"=>\"INT32\", \"LENGTH\"=>4, \"PRECISION\"=>0, "
              "\"SCALE\"=>0, \"NOT NULL\"=>True),"
              "\r\n\t\tarray(\"NAME\"=>\"NAME\",\"TYPE\"=>\"VARCHAR\", \"LENGTH\"=>30, "
              "\"PRECISION\"=>0, \"SCALE\"=>0, \"NOT NULL\"=>False),"
              "\r\n\t\tarray(\"NAME\"=>\"AMOUNT\",\"TYPE\"=>\"DECIMAL\", \"LENGTH\"=>8, "
              "\"PRECISION\"=>15, \"SCALE\"=>2, \"NOT NULL\"=>True));");
    // Key-field entries leave out PRECISION, while field entries carry it.
    EXPECT_EQ(db->GetKeyFieldsCode(*db->Tables[0]),
              "\t$this->_key_fields['CUSTOMER'] = array("
              "\r\n\t\tarray(\"NAME\"=>\"AMOUNT\",\"TYPE\"=>\"INT64\", \"LENGTH\"=>8, "
              "\"SCALE\"=>-2, \"NOT NULL\"=>True),"
              "\r\n\t\tarray(\"NAME\"=>\"ID\",\"TYPE\"=>\"LONG\", \"LENGTH\"=>4, \"SCALE\"=>0, "
              "\"NOT NULL\"=>True));");
    // NOTES has no fields, so its array is empty and has no line break inside.
    EXPECT_EQ(db->GetFieldsCode(*db->Tables[1]), "\t$this->_fields['NOTES'] = array();");
    EXPECT_EQ(db->GetKeyFieldsCode(*db->Tables[1]), "\t$this->_key_fields['NOTES'] = array();");
}

// Everything the richer model holds, on the sample's tables.
void AddDetails(TDBInfo& db) {
    TTableInfo& customer = *db.Tables[0];
    customer.Comment = "People";
    customer.Fields[0]->Details.Default = "0";
    customer.Fields[0]->Details.AutoIncrement = true;
    customer.Fields[0]->Details.Kind = "integer";
    customer.ForeignKeys.push_back({"FK", {"ID"}, "NOTES", {"ID"}, kCascade, kSetNull});
    customer.Indexes.push_back({"PK", {"ID"}, true, true});
    db.Tables[1]->IsView = true;
}

TEST(ModelCode, FilledSkeletonByteForByte) {
    auto db = SampleModel();
    // Trimmed to one field and one key field to keep the expected text short.
    db->Tables[0]->Fields.resize(1);
    db->Tables[0]->KeyFields.resize(1);
    // Each table's fields statement starts with CR LF and ends with ");" CR LF. Together with the
    // placeholder's own line break, this gives the empty lines around each statement. Properties
    // appear twice: once as variables and once as $Properties entries.
    const std::string expected =
              "<?php\r\n"
              "$this->_tables = array('CUSTOMER','NOTES');\r\n"
              "\r\n"
              "\t$this->_fields['CUSTOMER'] = array(\r\n"
              "\t\tarray(\"NAME\"=>\"ID\",\"TYPE\"=>\"INT32\", \"LENGTH\"=>4, \"PRECISION\"=>0, "
              "\"SCALE\"=>0, \"NOT NULL\"=>True));\r\n"
              "\r\n"
              "\t$this->_fields['NOTES'] = array();\r\n"
              "\r\n"
              "\r\n"
              "\t$this->_key_fields['CUSTOMER'] = array(\r\n"
              "\t\tarray(\"NAME\"=>\"AMOUNT\",\"TYPE\"=>\"INT64\", \"LENGTH\"=>8, \"SCALE\"=>-2, "
              "\"NOT NULL\"=>True));\r\n"
              "\r\n"
              "\t$this->_key_fields['NOTES'] = array();\r\n"
              "\r\n"
              "\r\n"
              "$Author = 'Ann';\r\n"
              "$Formula = 'a=b';\r\n"
              "$Author = 'Bob';\r\n"
              "\r\n"
              "\r\n"
              "$Properties['Author'] = 'Ann';\r\n"
              "$Properties['Formula'] = 'a=b';\r\n"
              "$Properties['Author'] = 'Bob';\r\n"
              "?>\r\n";
    EXPECT_EQ(db->FillSkeleton(kAllPlaceholders), expected);
    // What the richer model adds reaches only skeletons that ask for it.
    AddDetails(*db);
    // The output is unchanged because this skeleton has no DETAILS, FOREIGN_KEYS or INDEXES
    // placeholder.
    EXPECT_EQ(db->FillSkeleton(kAllPlaceholders), expected);
}

TEST(ModelCode, DetailPiecesByteForByte) {
    auto db = SampleModel();
    db->Tables[0]->Fields.resize(2);
    AddDetails(*db);
    db->Tables[0]->Fields[1]->Details.Comment = "Full name";
    db->Tables[0]->Fields[1]->Details.EnumValues = {"a", "b"};
    db->Tables[0]->Fields[1]->Details.Unsigned = true;
    // Details use double-quoted literals. A missing Default writes NULL, while an empty Comment or
    // Kind writes "".
    EXPECT_EQ(db->GetDetailsBlock(),
              "\r\n\t$this->_details[\"CUSTOMER\"] = array(\"VIEW\"=>False, \"COMMENT\"=>\"People\", "
              "\"FIELDS\"=>array("
              "\r\n\t\tarray(\"DEFAULT\"=>\"0\", \"AUTO_INCREMENT\"=>True, \"COMMENT\"=>\"\", "
              "\"ENUM\"=>array(), \"UNSIGNED\"=>False, \"KIND\"=>\"integer\"),"
              "\r\n\t\tarray(\"DEFAULT\"=>NULL, \"AUTO_INCREMENT\"=>False, \"COMMENT\"=>\"Full name\", "
              "\"ENUM\"=>array(\"a\", \"b\"), \"UNSIGNED\"=>True, \"KIND\"=>\"\")));\r\n"
              "\r\n\t$this->_details[\"NOTES\"] = array(\"VIEW\"=>True, \"COMMENT\"=>\"\", "
              "\"FIELDS\"=>array());\r\n");
    // The foreign key adds a reference entry under NOTES, holding the referencing table and the
    // key's position (0) in that table's sorted key list.
    EXPECT_EQ(db->GetForeignKeysBlock(),
              "\r\n\t$this->_foreign_keys[\"CUSTOMER\"] = array("
              "\r\n\t\tarray(\"NAME\"=>\"FK\", \"COLUMNS\"=>array(\"ID\"), \"REF_TABLE\"=>\"NOTES\", "
              "\"REF_COLUMNS\"=>array(\"ID\"), \"ON_UPDATE\"=>\"CASCADE\", \"ON_DELETE\"=>\"SET NULL\"));\r\n"
              "\r\n\t$this->_references[\"NOTES\"] = array(array(\"CUSTOMER\", 0));\r\n");
    EXPECT_EQ(db->GetIndexesBlock(),
              "\r\n\t$this->_indexes[\"CUSTOMER\"] = array("
              "\r\n\t\tarray(\"NAME\"=>\"PK\", \"COLUMNS\"=>array(\"ID\"), \"UNIQUE\"=>True, "
              "\"PRIMARY\"=>True));\r\n");
    TDBInfo empty;
    // A model without tables writes nothing for the three detail blocks, not even a line break.
    EXPECT_EQ(empty.GetDetailsBlock() + empty.GetForeignKeysBlock() + empty.GetIndexesBlock(), "");
}

// Names order ignoring case, equal ones keep their order, unnamed keys follow in theirs; the
// references to a table list the referencing tables ignoring case, each in its keys' order.
TEST(ModelCode, ForeignKeysIndexesAndReferencesAreOrdered) {
    // In table b, named keys sort FK_A before fk_z, ignoring case. The unnamed U2 and U1 follow in
    // their declared order.
    TDBInfo db;
    auto b = std::make_unique<TTableInfo>("b");
    b->ForeignKeys = {{"", {"U2"}, "a", {"X"}}, {"fk_z", {"Z"}, "a", {"X"}},
                      {"", {"U1"}, "a", {"X"}}, {"FK_A", {"A"}, "b", {"X"}}};
    b->Indexes = {{"ix_b", {"B"}}, {"IX_A", {"A"}}, {"ix_a", {"A2"}}};
    auto a = std::make_unique<TTableInfo>("A");
    a->ForeignKeys = {{"self", {"P"}, "a", {"X"}}};
    db.Tables.push_back(std::move(b));
    db.Tables.push_back(std::move(a));
    const std::string keys = db.GetForeignKeysBlock();
    const auto at = [&](const char* text) { return keys.find(text); };
    EXPECT_LT(at("\"FK_A\""), at("\"fk_z\""));
    EXPECT_LT(at("\"fk_z\""), at("\"U2\""));
    EXPECT_LT(at("\"U2\""), at("\"U1\""));
    // Referencing tables are ordered ignoring case, so "A" comes before "b" though it was added
    // later. The numbers are positions in the sorted key list, not in the declared one.
    EXPECT_NE(keys.find("$this->_references[\"a\"] = array(array(\"A\", 0), array(\"b\", 1), "
                        "array(\"b\", 2), array(\"b\", 3));"),
              std::string::npos)
        << keys;
    // FK_A refers to its own table b and sorts first, hence position 0.
    EXPECT_NE(keys.find("$this->_references[\"b\"] = array(array(\"b\", 0));"), std::string::npos);
    const std::string indexes = db.GetIndexesBlock();
    // IX_A comes before ix_a because names equal ignoring case keep their declared order.
    EXPECT_LT(indexes.find("\"IX_A\""), indexes.find("\"ix_a\""));
    EXPECT_LT(indexes.find("\"ix_a\""), indexes.find("\"ix_b\""));
}

// PhpLiteral writes a double-quoted PHP string. Backslash, quote and dollar get a backslash, and
// control bytes and 0x7f become hex escapes. A "*" right after "/" is hex-escaped too, so a
// literal never holds a comment start or a placeholder. Other bytes, UTF-8 included, pass
// unchanged.
TEST(ModelCode, LiteralsReadBackExactly) {
    struct Case {
        std::string Text, Literal;
    } cases[] = {
        {"plain ünïcode", "\"plain ünïcode\""},
        {"say \"$x\" \\ {$y}", "\"say \\\"\\$x\\\" \\\\ {\\$y}\""},
        {std::string("a\r\nb\0c\td\x7f", 9), "\"a\\x0d\\x0ab\\x00c\\x09d\\x7f\""},
        {"/**TABLES**/ */ /*", "\"/\\x2a*TABLES**/ */ /\\x2a\""},
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhpLiteral(c.Text), c.Literal) << c.Text;
}

// The new placeholders are found in the skeleton alone: text of the model that looks like a
// placeholder stays text, in the new pieces and in the original ones.
TEST(ModelCode, PlaceholdersInTheModelStayText) {
    TDBInfo db;
    auto t = std::make_unique<TTableInfo>("T");
    t->Comment = "/**PROPERTIES**/";
    t->Fields.push_back(Field("/**DETAILS**/", "X", 0, 0, 0, false));
    db.Tables.push_back(std::move(t));
    db.Properties = {"p=1"};
    const std::string text = db.FillSkeleton("/**Details**/|/**FIELDS**/|/**properties**/");
    EXPECT_EQ(text, db.GetDetailsBlock() + "|\r\n" + db.GetFieldsCode(*db.Tables[0]) + "\r\n|" +
                        db.GetPropertiesBlock() + "\r\n");
}

TEST(ModelCode, EmptyModel) {
    TDBInfo db;
    // With no tables, the tables statement is array() and the fields and key-fields pieces are
    // empty. The properties piece is two line breaks, and normalisation then ends the last line
    // with CR LF.
    EXPECT_EQ(db.FillSkeleton("A/**TABLES**/B/**FIELDS**/C/**KEY_FIELDS**/D/**PROPERTIES**/E"),
              "A$this->_tables = array();BCD\r\n\r\nE\r\n");
}

// Only the first occurrence of each placeholder is replaced. LF and lone CR become CR LF, and a
// non-empty text gets a final break. A byte-order mark is kept, and everything after a NUL byte is
// dropped.
TEST(ModelCode, SkeletonShapes) {
    TDBInfo db;
    db.Tables.push_back(std::make_unique<TTableInfo>("T"));
    struct Case {
        const char* Name;
        std::string Skeleton;
        std::string Result;
    } cases[] = {
        {"mixed case", "/**tables**/|/**Fields**/", "$this->_tables = array('T');|\r\n"
                                                    "\t$this->_fields['T'] = array();\r\n\r\n"},
        {"twice", "/**TABLES**/ /**TABLES**/", "$this->_tables = array('T'); /**TABLES**/\r\n"},
        {"LF only, no final break", "a\nb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
        {"lone CR", "a\rb\r\n", "a\r\nb\r\n"},
        {"empty", "", ""},
        {"byte-order mark", "\xEF\xBB\xBF<?php /**TABLES**/ ?>",
         "\xEF\xBB\xBF<?php $this->_tables = array('T'); ?>\r\n"},
        {"NUL ends the text", std::string("a/**TABLES**/\0rest", 18),
         "a$this->_tables = array('T');\r\n"},
        {"no placeholders", "plain", "plain\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.FillSkeleton(c.Skeleton), c.Result) << c.Name;
}

TEST(ModelCode, EmptyPropertyNamesAreLeftOutAndTextIsEscaped) {
    TDBInfo db;
    auto t = std::make_unique<TTableInfo>("O'Brien\\");
    t->Fields.push_back(Field("say \"$x\"\\", "VAR\"CHAR", 1, 0, 0, false));
    db.Tables.push_back(std::move(t));
    db.Properties = {"=", "=orphan", "Quote=it's \\ here"};
    // Table names go in single quotes and field texts in double quotes, each escaped for its quote
    // kind. Properties with an empty name ("=" and "=orphan") are left out of both lists.
    EXPECT_EQ(db.GetTablesCode(), "$this->_tables = array('O\\'Brien\\\\');");
    EXPECT_EQ(db.GetFieldsCode(*db.Tables[0]),
              "\t$this->_fields['O\\'Brien\\\\'] = array(\r\n\t\tarray(\"NAME\"=>\"say "
              "\\\"\\$x\\\"\\\\\",\"TYPE\"=>\"VAR\\\"CHAR\", \"LENGTH\"=>1, \"PRECISION\"=>0, "
              "\"SCALE\"=>0, \"NOT NULL\"=>False));");
    EXPECT_EQ(db.GetPropertiesBlock(), "\r\n$Quote = 'it\\'s \\\\ here';\r\n\r\n"
                                       "\r\n$Properties['Quote'] = 'it\\'s \\\\ here';");
    // A name that is no PHP variable name is written so it cannot become code.
    db.Properties = {"my prop=1", "a';system('id');$b=x"};
    // PhpVariable gives the ${'...'} form, and the $Properties key is single-quoted with its
    // quotes escaped.
    EXPECT_EQ(db.GetPropertiesBlock(),
              "\r\n${'my prop'} = '1';\r\n${'a\\';system(\\'id\\');$b'} = 'x';\r\n\r\n"
              "\r\n$Properties['my prop'] = '1';\r\n$Properties['a\\';system(\\'id\\');$b'] = 'x';");
}

// SkeletonFileName is template.php beside the executable. GenerateModelCode without an argument
// reads that file and throws EFileError naming the path when it is absent. The overload taking a
// path fills the given file instead.
TEST(ModelCode, SkeletonIsReadFromTheProgramFolder) {
    TDBInfo db;
    const std::string expected = ExecutableDir() + "/template.php";
    EXPECT_EQ(TDBInfo::SkeletonFileName(), expected);
    try {
        db.GenerateModelCode();
        FAIL() << "the test folder has no template.php";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + expected + "\". No such file or directory");
    }
    TTempDir dir;
    WriteTestFile(dir.File("template.php"), "x/**TABLES**/");
    EXPECT_EQ(db.GenerateModelCode(dir.File("template.php")), "x$this->_tables = array();\r\n");
}

// The model code as it was first written, straightforward and slow: each piece a string of its
// own, each replacement followed by normalising the whole text again. The model code must stay
// byte for byte what this gives.
namespace reference {

// Rebuilds the text line by line: each CR, LF or CR LF ends a line with lineBreak, a last line
// without a break gets one, and reading stops at the first NUL. With CR LF, "a\rb" gives
// "a\r\nb\r\n".
std::string Normalize(std::string_view text, const std::string& lineBreak) {
    std::string out, line;
    // true while the current line has characters not yet followed by a break. An empty text, or
    // one ending in a break, gets nothing extra.
    bool open = false;
    for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += line + lineBreak;
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open)
        out += line + lineBreak;
    return out;
}

// Tries every start position and returns the first where placeholder matches, ignoring ASCII case.
// Returns npos when there is no match, including when the text is shorter than the placeholder.
size_t Find(const std::string& text, const std::string& placeholder) {
    for (size_t i = 0; i + placeholder.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < placeholder.size() &&
               std::toupper(static_cast<unsigned char>(text[i + k])) ==
                   std::toupper(static_cast<unsigned char>(placeholder[k])))
            ++k;
        if (k == placeholder.size())
            return i;
    }
    return std::string::npos;
}

std::string Literal(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        char hex[8];
        if (u == '\\' || u == '"' || u == '$') {
            out += '\\';
            out += text[i];
        } else if (u < 0x20 || u == 0x7f || (u == '*' && i > 0 && text[i - 1] == '/')) {
            // The escape is four characters plus the terminating NUL, which fits in hex.
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += text[i];
        }
    }
    return out + "\"";
}

// A PHP array of literals separated by ", "; an empty list gives array().
std::string List(const std::vector<std::string>& items) {
    std::string out = "array(";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + Literal(items[i]);
    return out + ")";
}

std::string Bool(bool value) { return value ? "True" : "False"; }

// One entry per field, each opened by CR LF and two tabs, with commas between entries. Key fields
// pass withPrecision as false and so leave out PRECISION.
std::string Entries(const TFieldList& fields, bool withPrecision) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldInfo& f = *fields[i];
        out += std::string(i ? "," : "") + "\r\n\t\tarray(\"NAME\"=>\"" + QuotePhpDouble(f.FieldName()) +
               "\",\"TYPE\"=>\"" + QuotePhpDouble(f.FieldType()) +
               "\", \"LENGTH\"=>" + std::to_string(f.FieldLength()) +
               (withPrecision ? ", \"PRECISION\"=>" + std::to_string(f.Precision()) : "") +
               ", \"SCALE\"=>" + std::to_string(f.Scale()) + ", \"NOT NULL\"=>" +
               Bool(f.NotNull()) + ")";
    }
    return out;
}

// Table names in single quotes, joined by commas without spaces.
std::string Tables(const TDBInfo& db) {
    std::string out = "$this->_tables = array(";
    for (size_t i = 0; i < db.Tables.size(); ++i)
        out += std::string(i ? "," : "") + "'" + QuotePhpSingle(db.Tables[i]->TableName()) + "'";
    return out + ");";
}

// Each table's statement starts with CR LF and ends with ");" CR LF. GetFieldsBlock and
// GetKeyFieldsBlock must return exactly this.
std::string Fields(const TDBInfo& db, bool key) {
    std::string out;
    for (const auto& t : db.Tables)
        out += "\r\n\t$this->" + std::string(key ? "_key_fields" : "_fields") + "['" +
               QuotePhpSingle(t->TableName()) + "'] = array(" +
               Entries(key ? t->KeyFields : t->Fields, !key) + ");\r\n";
    return out;
}

// Per table: the view flag, the comment and one details array for each field, in field order. A
// table without fields closes with "array()" right away.
std::string Details(const TDBInfo& db) {
    std::string out;
    for (const auto& t : db.Tables) {
        out += "\r\n\t$this->_details[" + Literal(t->TableName()) + "] = array(\"VIEW\"=>" +
               Bool(t->IsView) + ", \"COMMENT\"=>" + Literal(t->Comment) + ", \"FIELDS\"=>array(";
        for (size_t i = 0; i < t->Fields.size(); ++i) {
            const TFieldDetails& d = t->Fields[i]->Details;
            out += std::string(i ? "," : "") + "\r\n\t\tarray(\"DEFAULT\"=>" +
                   (d.Default ? Literal(*d.Default) : "NULL") + ", \"AUTO_INCREMENT\"=>" +
                   Bool(d.AutoIncrement) + ", \"COMMENT\"=>" + Literal(d.Comment) +
                   ", \"ENUM\"=>" + List(d.EnumValues) + ", \"UNSIGNED\"=>" + Bool(d.Unsigned) +
                   ", \"KIND\"=>" + Literal(d.Kind) + ")";
        }
        out += "));\r\n";
    }
    return out;
}

// Returns entry indices: named entries first, stably sorted by CompareText so names equal ignoring
// case keep their order, then unnamed entries in declared order.
template <typename T> std::vector<size_t> Order(const std::vector<T>& entries) {
    std::vector<size_t> named, unnamed;
    for (size_t i = 0; i < entries.size(); ++i)
        (entries[i].Name.empty() ? unnamed : named).push_back(i);
    std::stable_sort(named.begin(), named.end(), [&](size_t a, size_t b) {
        return CompareText(entries[a].Name, entries[b].Name) < 0;
    });
    named.insert(named.end(), unnamed.begin(), unnamed.end());
    return named;
}

// Writes each table's keys in Order's order and records, for every referenced table name, the
// referencing table's index and the key's sorted position. std::map then lists referenced names in
// byte order, so "a" and "A" are separate entries.
std::string ForeignKeys(const TDBInfo& db) {
    std::string out;
    std::map<std::string, std::vector<std::pair<size_t, size_t>>> references;
    for (size_t t = 0; t < db.Tables.size(); ++t) {
        const TTableInfo& table = *db.Tables[t];
        if (table.ForeignKeys.empty())
            continue;
        out += "\r\n\t$this->_foreign_keys[" + Literal(table.TableName()) + "] = array(";
        const auto order = Order(table.ForeignKeys);
        for (size_t p = 0; p < order.size(); ++p) {
            const TForeignKeyInfo& k = table.ForeignKeys[order[p]];
            out += std::string(p ? "," : "") + "\r\n\t\tarray(\"NAME\"=>" + Literal(k.Name) +
                   ", \"COLUMNS\"=>" + List(k.Columns) + ", \"REF_TABLE\"=>" +
                   Literal(k.RefTable) + ", \"REF_COLUMNS\"=>" + List(k.RefColumns) +
                   ", \"ON_UPDATE\"=>" + Literal(k.OnUpdate) + ", \"ON_DELETE\"=>" +
                   Literal(k.OnDelete) + ")";
            // p, the position in the sorted order, is recorded rather than the declared index
            // order[p].
            references[k.RefTable].push_back({t, p});
        }
        out += ");\r\n";
    }
    for (auto& [refTable, list] : references) {
        // A stable sort keeps one table's entries in position order, since they were added that
        // way; tables with names equal ignoring case stay in table order.
        std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
            return CompareText(db.Tables[a.first]->TableName(), db.Tables[b.first]->TableName()) < 0;
        });
        out += "\r\n\t$this->_references[" + Literal(refTable) + "] = array(";
        for (size_t i = 0; i < list.size(); ++i)
            out += std::string(i ? ", " : "") + "array(" +
                   Literal(db.Tables[list[i].first]->TableName()) + ", " +
                   std::to_string(list[i].second) + ")";
        out += ");\r\n";
    }
    return out;
}

std::string Indexes(const TDBInfo& db) {
    std::string out;
    for (const auto& t : db.Tables) {
        if (t->Indexes.empty())
            continue;
        out += "\r\n\t$this->_indexes[" + Literal(t->TableName()) + "] = array(";
        const auto order = Order(t->Indexes);
        for (size_t p = 0; p < order.size(); ++p) {
            const TIndexInfo& x = t->Indexes[order[p]];
            out += std::string(p ? "," : "") + "\r\n\t\tarray(\"NAME\"=>" + Literal(x.Name) +
                   ", \"COLUMNS\"=>" + List(x.Columns) + ", \"UNIQUE\"=>" + Bool(x.Unique) +
                   ", \"PRIMARY\"=>" + Bool(x.Primary) + ")";
        }
        out += ");\r\n";
    }
    return out;
}

// Normalises the skeleton, then handles each placeholder in a fixed order. Only the first
// occurrence in the current text is replaced, and the whole text is normalised again after each
// replacement. All pieces are computed before any replacement.
std::string Fill(const TDBInfo& db, const std::string& skeleton) {
    std::string text = Normalize(skeleton, db.LineBreak);
    const std::pair<std::string, std::string> steps[] = {
        {"/**DETAILS**/", Details(db)},     {"/**FOREIGN_KEYS**/", ForeignKeys(db)},
        {"/**INDEXES**/", Indexes(db)},     {"/**TABLES**/", Tables(db)},
        {"/**FIELDS**/", Fields(db, false)}, {"/**KEY_FIELDS**/", Fields(db, true)},
        {"/**PROPERTIES**/", db.GetPropertiesBlock()},
    };
    for (const auto& [placeholder, piece] : steps) {
        const size_t at = Find(text, placeholder);
        if (at != std::string::npos)
            text = Normalize(text.substr(0, at) + piece + text.substr(at + placeholder.size()),
                             db.LineBreak);
    }
    return text;
}

} // namespace reference

// Random models and skeletons, awkward ones on purpose: names with breaks, NUL bytes, quotes and
// placeholders, skeletons with placeholders in any case, cut ones and ones that only appear
// once a piece is in.
class TRandomModels {
public:
    explicit TRandomModels(unsigned seed) : FRandom(seed) {}

    // Uniform in 0..n-1; Below(5), for instance, gives 0 to 4.
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(FRandom); }
    // True with the given percent chance, from Below(100) < percent.
    bool Chance(int percent) { return int(Below(100)) < percent; }

    // Joins one to three pieces. When awkward is set, each piece is odd 30% of the time, bringing
    // quotes, breaks, a NUL byte, comment marks and placeholder text into names.
    std::string Text(bool awkward) {
        static const std::vector<std::string> plain = {"ID", "name", "Order", "x", "ünï", "", "A_1"};
        static const std::vector<std::string> odd = {
            "O'Brien", "say \"$x\"", "back\\slash", "/**FIELDS**/", "/**details**/", "/*",
            "*/", "/", "*", "a\r\nb", "cr\r", "\nlf", std::string("nul\0x", 5), "\t", "\x7f",
            "/**PROPERTIES**/", "**/", "/**"};
        std::string text;
        for (size_t i = 0, n = 1 + Below(3); i < n; ++i)
            text += awkward && Chance(30) ? odd[Below(odd.size())] : plain[Below(plain.size())];
        return text;
    }

    // Up to 4 tables, each with up to 3 fields, 2 key fields, 3 foreign keys and 2 indexes, plus
    // up to 3 properties. A quarter of the models use LF as LineBreak. Lengths run from -5 to 94,
    // precisions from -3 to 16 and scales from -5 to 4, so negative numbers are covered.
    std::unique_ptr<TDBInfo> Model(bool awkward) {
        auto db = std::make_unique<TDBInfo>();
        db->LineBreak = Chance(25) ? "\n" : "\r\n";
        const size_t tables = Below(5);
        for (size_t t = 0; t < tables; ++t) {
            auto table = std::make_unique<TTableInfo>(Text(awkward));
            for (size_t f = 0, n = Below(4); f < n; ++f) {
                auto field = std::make_unique<TFieldInfo>(
                    Text(awkward), Text(awkward), int32_t(Below(100)) - 5,
                    int32_t(Below(20)) - 3, int32_t(Below(10)) - 5, Chance(50));
                if (Chance(50))
                    field->Details.Default = Text(awkward);
                field->Details.AutoIncrement = Chance(20);
                field->Details.Comment = Chance(30) ? Text(awkward) : "";
                for (size_t e = 0, m = Chance(20) ? Below(3) : 0; e < m; ++e)
                    field->Details.EnumValues.push_back(Text(awkward));
                field->Details.Unsigned = Chance(10);
                field->Details.Kind = Chance(70) ? Text(false) : "";
                table->Fields.push_back(std::move(field));
            }
            for (size_t f = 0, n = Below(3); f < n; ++f)
                table->KeyFields.push_back(std::make_unique<TFieldInfo>(
                    Text(awkward), Text(awkward), 4, 0, int32_t(Below(5)), true));
            table->IsView = Chance(20);
            table->Comment = Chance(40) ? Text(awkward) : "";
            for (size_t k = 0, n = Below(4); k < n; ++k)
                table->ForeignKeys.push_back({Chance(30) ? "" : Text(awkward), {Text(awkward)},
                                              Chance(50) ? "T" : Text(awkward), {Text(awkward)},
                                              kCascade, Chance(50) ? kNoAction : kSetNull});
            for (size_t k = 0, n = Below(3); k < n; ++k)
                table->Indexes.push_back({Text(awkward), {Text(awkward), Text(awkward)},
                                          Chance(50), Chance(20)});
            db->Tables.push_back(std::move(table));
        }
        for (size_t p = 0, n = Below(4); p < n; ++p)
            db->Properties.push_back(Text(awkward) + (Chance(80) ? "=" : "") + Text(awkward));
        return db;
    }

    // Up to 13 pieces. 45% are placeholders in mixed case; the rest are breaks, NUL, a byte-order
    // mark, comment fragments and halves of a placeholder.
    std::string Skeleton() {
        static const std::vector<std::string> placeholders = {
            "/**TABLES**/", "/**fields**/",       "/**Key_Fields**/", "/**PROPERTIES**/",
            "/**DETAILS**/", "/**foreign_keys**/", "/**INDEXES**/"};
        static const std::vector<std::string> other = {
            "<?php", " ", "x", "\r\n", "\r", "\n", std::string("\0", 1), "\xEF\xBB\xBF",
            "/**", "**/", "/*", "/", "*", "/**/**DETAILS**/TABLES**/", "/**TAB", "LES**/"};
        std::string text;
        for (size_t i = 0, n = Below(14); i < n; ++i)
            text += Chance(45) ? placeholders[Below(placeholders.size())] : other[Below(other.size())];
        return text;
    }

private:
    std::mt19937 FRandom;
};

// For each of 4000 cases, the real code must equal the reference byte for byte, piece by piece.
// Every fourth model uses plain names only, and every tenth case takes the shipped template.php as
// its skeleton. The fixed seed makes a failing case number repeatable.
TEST(ModelCode, SameAsTheStraightforwardWayOnRandomModels) {
    TRandomModels random(20240611);
    const std::string shipped = ReadFileText(std::string(PLINTOR_TEST_SOURCE_DIR) +
                                             "/resources/template.php");
    for (int i = 0; i < 4000; ++i) {
        const auto db = random.Model(i % 4 != 0);
        const std::string skeleton = i % 10 == 0 ? shipped : random.Skeleton();
        ASSERT_EQ(db->FillSkeleton(skeleton), reference::Fill(*db, skeleton)) << "case " << i;
        ASSERT_EQ(db->GetTablesCode(), reference::Tables(*db)) << "case " << i;
        ASSERT_EQ(db->GetFieldsBlock(), reference::Fields(*db, false)) << "case " << i;
        ASSERT_EQ(db->GetKeyFieldsBlock(), reference::Fields(*db, true)) << "case " << i;
        ASSERT_EQ(db->GetDetailsBlock(), reference::Details(*db)) << "case " << i;
        ASSERT_EQ(db->GetForeignKeysBlock(), reference::ForeignKeys(*db)) << "case " << i;
        ASSERT_EQ(db->GetIndexesBlock(), reference::Indexes(*db)) << "case " << i;
        const std::string text = random.Text(true);
        ASSERT_EQ(PhpLiteral(text), reference::Literal(text)) << "case " << i;
        // NormalizeModelText must match Normalize with CR LF, whatever LineBreak the model has.
        ASSERT_EQ(NormalizeModelText(skeleton), reference::Normalize(skeleton, "\r\n")) << i;
    }
}

} // namespace
