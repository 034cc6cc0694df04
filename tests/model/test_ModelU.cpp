#include "model/ModelU.h"

#include "base/ExceptionsU.h"
#include "base/SysUtilsU.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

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
    customer->KeyFields.push_back(Field("AMOUNT", "INT64", 8, 15, -2, true));
    customer->KeyFields.push_back(Field("ID", "LONG", 4, 0, 0, true));
    db->Tables.push_back(std::move(customer));
    db->Tables.push_back(std::make_unique<TTableInfo>("NOTES"));
    db->Properties = {"Author=Ann", "Formula=a=b", "Author=Bob"};
    return db;
}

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
    EXPECT_EQ(db->GetKeyFieldsCode(*db->Tables[0]),
              "\t$this->_key_fields['CUSTOMER'] = array("
              "\r\n\t\tarray(\"NAME\"=>\"AMOUNT\",\"TYPE\"=>\"INT64\", \"LENGTH\"=>8, "
              "\"SCALE\"=>-2, \"NOT NULL\"=>True),"
              "\r\n\t\tarray(\"NAME\"=>\"ID\",\"TYPE\"=>\"LONG\", \"LENGTH\"=>4, \"SCALE\"=>0, "
              "\"NOT NULL\"=>True));");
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
    db->Tables[0]->Fields.resize(1);
    db->Tables[0]->KeyFields.resize(1);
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
    EXPECT_EQ(db->FillSkeleton(kAllPlaceholders), expected);
}

TEST(ModelCode, DetailPiecesByteForByte) {
    auto db = SampleModel();
    db->Tables[0]->Fields.resize(2);
    AddDetails(*db);
    db->Tables[0]->Fields[1]->Details.Comment = "Full name";
    db->Tables[0]->Fields[1]->Details.EnumValues = {"a", "b"};
    db->Tables[0]->Fields[1]->Details.Unsigned = true;
    EXPECT_EQ(db->GetDetailsBlock(),
              "\r\n\t$this->_details[\"CUSTOMER\"] = array(\"VIEW\"=>False, \"COMMENT\"=>\"People\", "
              "\"FIELDS\"=>array("
              "\r\n\t\tarray(\"DEFAULT\"=>\"0\", \"AUTO_INCREMENT\"=>True, \"COMMENT\"=>\"\", "
              "\"ENUM\"=>array(), \"UNSIGNED\"=>False, \"KIND\"=>\"integer\"),"
              "\r\n\t\tarray(\"DEFAULT\"=>NULL, \"AUTO_INCREMENT\"=>False, \"COMMENT\"=>\"Full name\", "
              "\"ENUM\"=>array(\"a\", \"b\"), \"UNSIGNED\"=>True, \"KIND\"=>\"\")));\r\n"
              "\r\n\t$this->_details[\"NOTES\"] = array(\"VIEW\"=>True, \"COMMENT\"=>\"\", "
              "\"FIELDS\"=>array());\r\n");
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
    EXPECT_EQ(empty.GetDetailsBlock() + empty.GetForeignKeysBlock() + empty.GetIndexesBlock(), "");
}

// Names order ignoring case, equal ones keep their order, unnamed keys follow in theirs; the
// references to a table list the referencing tables ignoring case, each in its keys' order.
TEST(ModelCode, ForeignKeysIndexesAndReferencesAreOrdered) {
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
    EXPECT_NE(keys.find("$this->_references[\"a\"] = array(array(\"A\", 0), array(\"b\", 1), "
                        "array(\"b\", 2), array(\"b\", 3));"),
              std::string::npos)
        << keys;
    EXPECT_NE(keys.find("$this->_references[\"b\"] = array(array(\"b\", 0));"), std::string::npos);
    const std::string indexes = db.GetIndexesBlock();
    EXPECT_LT(indexes.find("\"IX_A\""), indexes.find("\"ix_a\""));
    EXPECT_LT(indexes.find("\"ix_a\""), indexes.find("\"ix_b\""));
}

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
    EXPECT_EQ(db.FillSkeleton("A/**TABLES**/B/**FIELDS**/C/**KEY_FIELDS**/D/**PROPERTIES**/E"),
              "A$this->_tables = array();BCD\r\n\r\nE\r\n");
}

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
    EXPECT_EQ(db.GetTablesCode(), "$this->_tables = array('O\\'Brien\\\\');");
    EXPECT_EQ(db.GetFieldsCode(*db.Tables[0]),
              "\t$this->_fields['O\\'Brien\\\\'] = array(\r\n\t\tarray(\"NAME\"=>\"say "
              "\\\"\\$x\\\"\\\\\",\"TYPE\"=>\"VAR\\\"CHAR\", \"LENGTH\"=>1, \"PRECISION\"=>0, "
              "\"SCALE\"=>0, \"NOT NULL\"=>False));");
    EXPECT_EQ(db.GetPropertiesBlock(), "\r\n$Quote = 'it\\'s \\\\ here';\r\n\r\n"
                                       "\r\n$Properties['Quote'] = 'it\\'s \\\\ here';");
    // A name that is no PHP variable name is written so it cannot become code.
    db.Properties = {"my prop=1", "a';system('id');$b=x"};
    EXPECT_EQ(db.GetPropertiesBlock(),
              "\r\n${'my prop'} = '1';\r\n${'a\\';system(\\'id\\');$b'} = 'x';\r\n\r\n"
              "\r\n$Properties['my prop'] = '1';\r\n$Properties['a\\';system(\\'id\\');$b'] = 'x';");
}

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

} // namespace
