// The command line's output as the script prints it: to standard output through a bounded
// buffer, or into the --output file, which is put in place only once the run has succeeded.
#pragma once

#include "base/SysUtilsU.h"
#include "run/PHPEngineU.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// Output to a descriptor (standard output) in pieces of up to 64 KiB. A write that fails ends
// the writing; Flush then says so.
class TDescriptorSink : public IOutputSink {
public:
    explicit TDescriptorSink(int fd);
    void Write(std::string_view bytes) override;
    // Writes what is held; false when any write failed.
    bool Flush();

private:
    void WriteOut(std::string_view bytes);
    int FFd;
    std::string FBuffer;
    bool FFailed = false;
};

// Output that nobody reads (--check and --diff).
class TDiscardSink : public IOutputSink {
public:
    void Write(std::string_view) override {}
};

// The --output file: the output with its line breaks converted as NormalizeLineBreaks does,
// written as it comes into a temporary file by WriteFileAtomically's rules (TAtomicFileWriter)
// and put in place by Commit. Nothing of the output is held in memory unless the file fails:
// from the first error on the rest is kept, so a failed run can still report all of it.
class TOutputFileSink : public IOutputSink {
public:
    // The file is opened with the first piece to write, or at the Commit.
    TOutputFileSink(std::string fileName, bool lineBreaksLF);
    ~TOutputFileSink() override;
    void Write(std::string_view bytes) override;
    // After a successful run: the file replaced by the converted output. Throws EFileError,
    // the first error the writing met or the Commit's own.
    void Commit();
    // True when the script printed nothing.
    bool Empty() const { return FPrinted == 0; }
    // After a failed run: the output exactly as the script printed it, to `to`.
    void WriteAsPrinted(std::FILE* to);

private:
    // Hands the converted bytes held to the file.
    void Drain();

    std::string FFileName;
    TLineBreakConverter FConverter;
    // Converted, not yet in the file (all of it from the first error on).
    std::string FBuffer;
    std::unique_ptr<TAtomicFileWriter> FWriter;
    std::optional<std::string> FError;
    unsigned long long FPrinted = 0;
    bool FFinished = false;
};
