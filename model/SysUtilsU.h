// Text, line and file helpers shared by every layer. Text is bytes: UTF-8 here, passed unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when both texts are equal ignoring letter case (Unicode case folding for UTF-8 text).
bool SameText(std::string_view a, std::string_view b);

// Compares ignoring letter case: negative, zero or positive.
int CompareText(std::string_view a, std::string_view b);

// Splits text into lines at every "\r\n", "\r" or "\n". A break at the very end adds no empty
// line, so "a\r\n" is one line and "" is none. NUL bytes are ordinary characters.
std::vector<std::string> SplitLines(std::string_view text);

// Joins lines with "\r\n", without a break after the last one.
std::string JoinLines(const std::vector<std::string>& lines);

// The lines of a text view saved to a file: split, then joined with "\r\n".
std::string NormalizeLineBreaks(std::string_view text);

// Escapes text for a PHP single-quoted literal ('\' and '\'').
std::string QuotePhpSingle(std::string_view text);

// Escapes text for a PHP double-quoted literal ('\\', '"' and '$').
std::string QuotePhpDouble(std::string_view text);

// The folder of the running program, without a trailing slash.
std::string ExecutableDir();

// Replaces the file's content atomically: a temporary file beside it is written and renamed over
// it, so a failed write leaves the old file as it was. A new file gets `newFileMode` (less the
// umask); an existing one keeps its mode. Throws EFileError naming the file and the reason.
void WriteFileAtomically(const std::string& fileName, std::string_view content,
                         unsigned newFileMode = 0666);

// Reads a whole file. Throws EFileError naming the file and the reason.
std::string ReadFileText(const std::string& fileName);
