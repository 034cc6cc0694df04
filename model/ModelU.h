// The schema model: one database's tables, columns and primary-key columns, the user's
// properties, and their translation into model code through the skeleton template.php. Beyond
// columns and keys it holds what code generators need from a schema: column defaults, identity,
// comments and enums, views, foreign keys and indexes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <memory>
#include <string>
#include <vector>

// What a column holds beyond its declaration; filled by the adapter's detail reading, empty
// when the adapter reads none.
struct TFieldDetails {
    // The default as the database states it ("0", "CURRENT_TIMESTAMP", "'new'"); none when the
    // column has no default (an explicit DEFAULT NULL included).
    std::optional<std::string> Default;
    // The database fills the value itself (identity, AUTO_INCREMENT, serial, rowid alias).
    bool AutoIncrement = false;
    std::string Comment;
    // The allowed values of an ENUM or SET column, or of a PostgreSQL enum type, in order.
    std::vector<std::string> EnumValues;
    // MySQL's unsigned numeric columns.
    bool Unsigned = false;
    // The portable kind ("integer", "bigint", "decimal", "float", "bool", "string", "text",
    // "binary", "date", "time", "timestamp", "uuid", "json", "enum", "other"); empty when the
    // adapter read none: templates then get the kind the type name suggests.
    std::string Kind;
};

// One column, as an adapter reported it. Set once by the constructor.
class TFieldInfo {
public:
    TFieldInfo(std::string fieldName, std::string fieldType, int32_t fieldLength, int32_t precision,
               int32_t scale, bool notNull);

    // The setters are part of the model's published interface (an adapter or a tool may correct
    // an entry), though the adapters here set everything through the constructor.
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& value) { FFieldName = value; }
    const std::string& FieldType() const { return FFieldType; }
    void SetFieldType(const std::string& value) { FFieldType = value; }
    int32_t FieldLength() const { return FFieldLength; }
    void SetFieldLength(int32_t value) { FFieldLength = value; }
    int32_t Precision() const { return FPrecision; }
    void SetPrecision(int32_t value) { FPrecision = value; }
    int32_t Scale() const { return FScale; }
    void SetScale(int32_t value) { FScale = value; }
    bool NotNull() const { return FNotNull; }

    // Filled after the columns, for the whole schema at once (the key entries' stay empty: a
    // template finds them through the column of the same name).
    TFieldDetails Details;

private:
    std::string FFieldName;
    std::string FFieldType;
    int32_t FFieldLength;
    int32_t FPrecision;
    int32_t FScale;
    bool FNotNull;
};

// A list owns its entries; adapters append new entries to the list they are handed.
using TFieldList = std::vector<std::unique_ptr<TFieldInfo>>;

// The referential actions, as templates see them.
extern const char* const kNoAction;   // "NO ACTION"
extern const char* const kRestrict;   // "RESTRICT"
extern const char* const kCascade;    // "CASCADE"
extern const char* const kSetNull;    // "SET NULL"
extern const char* const kSetDefault; // "SET DEFAULT"

// A foreign key of a table. Name is empty for an unnamed constraint (SQLite).
struct TForeignKeyInfo {
    std::string Name;
    // In constraint order; RefColumns matches Columns position by position.
    std::vector<std::string> Columns;
    std::string RefTable;
    std::vector<std::string> RefColumns;
    std::string OnUpdate = kNoAction;
    std::string OnDelete = kNoAction;
};

// An index of a table. An expression index has the expression's text in Columns.
struct TIndexInfo {
    std::string Name;
    std::vector<std::string> Columns;
    bool Unique = false;
    // The index that backs the primary key.
    bool Primary = false;
};

// One table. KeyFields holds entries of its own, distinct from those in Fields.
class TTableInfo {
public:
    explicit TTableInfo(std::string tableName);

    const std::string& TableName() const { return FTableName; }
    // Writable like the column entries' properties; the adapters name a table on construction.
    void SetTableName(const std::string& value) { FTableName = value; }

private:
    std::string FTableName;

public:
    // Declared before KeyFields so that KeyFields is destroyed first.
    TFieldList Fields;
    TFieldList KeyFields;

    // Filled after the columns, for the whole schema at once, in any order: the model code
    // orders foreign keys and indexes by name.
    bool IsView = false;
    std::string Comment;
    std::vector<TForeignKeyInfo> ForeignKeys;
    std::vector<TIndexInfo> Indexes;
};

using TTableList = std::vector<std::unique_ptr<TTableInfo>>;

// Properties as PHP statements, for the model code and the disconnected run's preamble alike:
// after "\r\n" each, one assignment per property (variable, `assign`, the quoted value), then
// `between`, then one $Properties entry per property. A key that is empty is no property; a
// name that is no PHP variable name is written ${'name'}; one PHP refuses to assign in any
// spelling has only its $Properties entry.
// lineBreak replaces "\r\n" for projects whose texts break lines with LF.
std::string PhpPropertyStatements(const std::vector<std::pair<std::string, std::string>>& properties,
                                  std::string_view assign, std::string_view between,
                                  std::string_view lineBreak = "\r\n");

// The root of the model, with the model code operations. None of them changes the model.
class TDBInfo {
public:
    TDBInfo() = default;

    // The tables, in the order they were appended; owned.
    TTableList Tables;
    // One line per property, "name=value"; the name is the text before the first "=".
    std::vector<std::string> Properties;
    // The line break of the model code: "\r\n", or "\n" for projects set to LF.
    std::string LineBreak = "\r\n";

    // The skeleton template.php beside the program, filled with the four pieces below. Throws
    // EFileError "Cannot open file \"<full path>\". <reason>" when it cannot be read.
    std::string GenerateModelCode() const;
    // The same from another skeleton file.
    std::string GenerateModelCode(const std::string& skeletonFileName) const;

    // "$this->_tables = array('A','B');"
    std::string GetTablesCode() const;
    // "\t$this->_fields['T'] = array(" + column entries + ");"
    std::string GetFieldsCode(const TTableInfo& table) const;
    // "\t$this->_key_fields['T'] = array(" + key-column entries + ");"
    std::string GetKeyFieldsCode(const TTableInfo& table) const;

    // The four pieces that replace "/**FIELDS**/", "/**KEY_FIELDS**/" and "/**PROPERTIES**/".
    std::string GetFieldsBlock() const;
    std::string GetKeyFieldsBlock() const;
    std::string GetPropertiesBlock() const;

    // The pieces of the richer model, for "/**DETAILS**/" (views, comments and column details),
    // "/**FOREIGN_KEYS**/" (foreign keys and the references to each table) and "/**INDEXES**/".
    // Their literals never hold a raw line break, NUL or "/*", so neither the line-break
    // normalisation nor the search for the other placeholders can change them.
    std::string GetDetailsBlock() const;
    std::string GetForeignKeysBlock() const;
    std::string GetIndexesBlock() const;

    // Fills a skeleton text with the pieces (exposed for tests and benchmarks).
    std::string FillSkeleton(const std::string& skeleton) const;

    // The skeleton's path: the program's folder and "/template.php".
    static std::string SkeletonFileName();
};

// Splits text into lines at CR LF, lone CR and lone LF, stops at a NUL byte, and joins the lines
// with "\r\n" after every line, the last one included. Empty text stays empty.
std::string NormalizeModelText(std::string_view text);

// The positions of a table's foreign keys and of its indexes in the order templates see them:
// by name ignoring case, unnamed foreign keys after the named ones in their own order.
std::vector<size_t> ForeignKeyOrder(const TTableInfo& table);
std::vector<size_t> IndexOrder(const TTableInfo& table);

// A PHP double-quoted literal (quotes included) that reads back as the text, bytes for bytes:
// backslash, quote and "$" escaped, control characters and the "*" of "/*" as \xHH.
std::string PhpLiteral(std::string_view text);

// Finds the first occurrence of an ASCII placeholder, ignoring letter case; npos if none.
size_t FindIgnoringCase(std::string_view text, std::string_view placeholder);
