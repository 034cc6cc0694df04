/*
 * Two sinks that gather output into 64 KiB pieces before writing it. TDescriptorSink buffers bytes
 * for a file descriptor; after the first failed write it drops everything, and Flush reports
 * whether all bytes got out. TOutputFileSink converts line breaks as bytes arrive and drains the
 * converted text to a TAtomicFileWriter that it creates on first need. It keeps the first file
 * error and whatever was not written. Commit finishes the conversion, drains and commits, or
 * throws the kept error; WriteAsPrinted reads the text back with the printed line breaks restored.
 */
#include "app/OutputStreamsU.h"

#include "base/ExceptionsU.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Large enough that a script printing line by line costs few system calls, small enough that
// output printed over a while is seen while the script runs.
constexpr size_t kPieceSize = 64 * 1024;

} // namespace

TDescriptorSink::TDescriptorSink(int fd) : FFd(fd) {
    FBuffer.reserve(kPieceSize);
}

void TDescriptorSink::WriteOut(std::string_view bytes) {
    while (!FFailed && !bytes.empty()) {
        // Short writes are normal: the loop goes on from the first byte not written. A result of
        // zero counts as failure, so the loop cannot spin.
        const ssize_t written = ::write(FFd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            FFailed = true;
            break;
        }
        bytes.remove_prefix(size_t(written));
    }
}

void TDescriptorSink::Write(std::string_view bytes) {
    if (FFailed)
        return;
    // With 60 KiB buffered, 10 KiB more makes 70 KiB: the 60 KiB are written and the 10 KiB start
    // a new buffer. A piece of 64 KiB or more is written straight away.
    if (FBuffer.size() + bytes.size() <= kPieceSize) {
        FBuffer.append(bytes);
        return;
    }
    WriteOut(FBuffer);
    FBuffer.clear();
    if (bytes.size() >= kPieceSize)
        WriteOut(bytes);
    else
        FBuffer.append(bytes);
}

bool TDescriptorSink::Flush() {
    WriteOut(FBuffer);
    FBuffer.clear();
    return !FFailed;
}

TOutputFileSink::TOutputFileSink(std::string fileName, bool lineBreaksLF)
    : FFileName(std::move(fileName)), FConverter(lineBreaksLF ? "\n" : "\r\n") {
    // Write drains only after the buffer reaches a piece, and one conversion can carry it past
    // that.
    FBuffer.reserve(kPieceSize + kPieceSize / 2);
}

TOutputFileSink::~TOutputFileSink() = default;

void TOutputFileSink::Drain() {
    if (FError || FBuffer.empty())
        return;
    unsigned long long before = 0;
    try {
        if (!FWriter)
            FWriter = std::make_unique<TAtomicFileWriter>(FFileName);
        before = FWriter->Size();
        FWriter->Write(FBuffer);
        FBuffer.clear();
    } catch (const EFileError& e) {
        FError = e.Message();
        // What reached the file stays there; the rest is kept here.
        if (FWriter)
            FBuffer.erase(0, size_t(FWriter->Size() - before));
    }
}

void TOutputFileSink::Write(std::string_view bytes) {
    // Counts the bytes as printed, before conversion.
    FPrinted += bytes.size();
    FConverter.Convert(bytes, FBuffer);
    if (FBuffer.size() >= kPieceSize)
        Drain();
}

void TOutputFileSink::Commit() {
    // Finish runs once, whichever of Commit and WriteAsPrinted comes first.
    if (!FFinished) {
        FConverter.Finish();
        FFinished = true;
    }
    // Output that never filled a piece still gets a file, even an empty one.
    if (!FError && !FWriter) {
        try {
            FWriter = std::make_unique<TAtomicFileWriter>(FFileName);
        } catch (const EFileError& e) {
            FError = e.Message();
        }
    }
    Drain();
    if (FError)
        throw EFileError(*FError);
    FWriter->Commit();
}

void TOutputFileSink::WriteAsPrinted(std::FILE* to) {
    if (!FFinished) {
        FConverter.Finish();
        FFinished = true;
    }
    TLineBreakRestorer restorer(FConverter);
    std::string piece;
    auto restore = [&](std::string_view converted) {
        piece.clear();
        restorer.Restore(converted, piece);
        std::fwrite(piece.data(), 1, piece.size(), to);
    };
    if (FWriter) {
        try {
            FWriter->ReadBack(restore);
        } catch (const EFileError&) {
            // The report is as much as could be read back; the run has failed already.
            return;
        }
    }
    // The converted bytes not yet drained come after what the file holds.
    restore(FBuffer);
    piece.clear();
    restorer.Finish(piece);
    std::fwrite(piece.data(), 1, piece.size(), to);
}
