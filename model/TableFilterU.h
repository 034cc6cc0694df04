// Table filters: which tables of a schema a connected run reads, chosen by shell-style patterns
// on their names, and whether views are left out.
#pragma once

#include "model/ModelU.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "*" stands for any run of characters, "?" for one character, "[abc]" and "[a-z]" for one of
// them, "[!abc]" (or "[^abc]") for one character that is none of them; a "[" without its "]" is
// itself. The letter case of A to Z is ignored, not that of other letters (the names of most
// schemas are ASCII, and a pattern's ranges must mean one thing). Characters are UTF-8 ones.
bool MatchesTablePattern(std::string_view pattern, std::string_view name);

class TTableFilter {
public:
    // Comma-separated patterns as a project stores them: one starting with "!" excludes the
    // tables it matches. Blanks around a pattern are dropped, empty ones ignored.
    explicit TTableFilter(std::string_view text = {}, bool noViews = false);

    // Whether a table of this name is read: it matches an include pattern (or there is none)
    // and no exclude pattern. Views are known only after the details are read; see Apply.
    bool Passes(std::string_view tableName) const;
    // True when the filter may leave out any table at all.
    bool Active() const { return !Includes.empty() || !Excludes.empty() || NoViews; }
    // Removes the tables that do not pass, and the views when NoViews is set.
    void Apply(TTableList& tables) const;
    // The stored form: the include patterns, then the exclude patterns with their "!".
    std::string Text() const;

    std::vector<std::string> Includes;
    std::vector<std::string> Excludes;
    bool NoViews = false;
};

// The comma-separated patterns of a list, blanks around each dropped, empty ones left out.
std::vector<std::string> SplitTablePatterns(std::string_view text);

// --tables and --exclude-tables over a project's filter: given include patterns replace the
// filter's include patterns, given exclude patterns (written without "!") its exclude patterns.
std::string ComposeTableFilter(std::string_view filter, const std::optional<std::string>& includes,
                               const std::optional<std::string>& excludes);
