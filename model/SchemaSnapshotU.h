// Schema snapshots: a model's tables saved as JSON, so connected runs can work without the
// database (a build machine, a test, a review of what changed in the schema).
#pragma once

#include <string>

class TDBInfo;

// The JSON text of everything the model holds but its properties and line break:
// {"format": "plintor-schema", "tables": [...], "version": 1}, keys sorted, two-space
// indentation, UTF-8 with a final newline. The same model always gives the same bytes. A text
// of the model that is not valid UTF-8 is written as {"bytes": "<base64 of its bytes>"} in place
// of the string, so every byte comes back.
std::string SchemaToJson(const TDBInfo& model);

// Appends the snapshot's tables to the model. Throws Exception "Cannot read the schema snapshot
// \"<fileName>\": line L, column C: <what is wrong>" for text that is no JSON, a value of the
// wrong type, a key the format does not have, or another format or version; fileName only
// names the text in that message. On failure the model is left as it was.
void SchemaFromJson(const std::string& text, const std::string& fileName, TDBInfo& model);

// The same from a file; an unreadable file throws EFileError naming it.
void LoadSchemaSnapshot(const std::string& fileName, TDBInfo& model);

// Writes the snapshot atomically (a failed write leaves the old file); throws EFileError.
void SaveSchemaSnapshot(const std::string& fileName, const TDBInfo& model);
