#include "staging/relocation/held_relocation.h"

#include <optional>

#include "staging/relocation/keyed_digest.h"
#include "staging/relocation/template_decoder.h"
#include "staging/relocation/template_stream.h"

namespace vantrel {

namespace {

const char kChanged[] = "the file was changed by another program before it could be imported";
const char kNoRandom[] = "the system gave no random numbers to check the file with";

constexpr std::size_t kPiece = 64 * 1024;

// Passes everything on to the file and keeps a digest of it.
class DigestingSink : public ByteSink {
public:
    DigestingSink(ByteSink& file, const KeyedDigest::Key& key) : file_(file), digest_(key) {}

    bool write(const char* data, std::size_t size) override {
        digest_.feed(data, size);
        return file_.write(data, size);
    }
    bool flushToMedium() override { return file_.flushToMedium(); }
    bool close() override { return file_.close(); }
    std::string failureReason() const override { return file_.failureReason(); }

    std::uint64_t digest() const { return digest_.value(); }

private:
    ByteSink& file_;
    KeyedDigest digest_;
};

HeldRelocation failed(Host& host, const std::string& targetPath, std::string file, std::string reason) {
    host.deleteFile(targetPath);
    return {nullptr, std::move(file), std::move(reason)};
}

}  // namespace

HeldRelocation relocateAndHold(Host& host, const std::string& sourcePath, const std::string& targetPath,
                               std::string_view search, std::string_view replacement, SourceText text) {
    // A new key each time, never kept: no other program can make a file that passes.
    KeyedDigest::Key key;
    if (!host.randomBytes(key.data(), key.size())) return failed(host, targetPath, targetPath, kNoRandom);

    std::string reason;
    std::unique_ptr<ByteSource> in = host.openForReading(sourcePath, reason);
    if (!in) return failed(host, targetPath, sourcePath, reason);
    std::optional<TemplateDecoder> decoded;
    ByteSource& source = text == SourceText::AnyTemplateFormat ? decoded.emplace(*in, host) : *in;
    std::unique_ptr<ByteSink> out = host.createForWriting(targetPath, reason);
    if (!out) return failed(host, targetPath, targetPath, reason);

    DigestingSink sink(*out, key);
    const StreamOutcome outcome = relocateStream(source, sink, search, replacement, host.codePage());
    // Closed before anything else, also after a failure: a file still open cannot be deleted.
    const bool closed = out->close();
    if (outcome == StreamOutcome::ReadFailed) return failed(host, targetPath, sourcePath, source.failureReason());
    if (outcome == StreamOutcome::WriteFailed || !closed)
        return failed(host, targetPath, targetPath, out->failureReason());
    out.reset();

    HeldRelocation held;
    held.hold = host.holdFile(targetPath, reason);
    if (!held.hold) return failed(host, targetPath, targetPath, reason);
    KeyedDigest digest(key);
    std::unique_ptr<ByteSource> contents = held.hold->contents();
    std::unique_ptr<char[]> piece(new char[kPiece]);
    for (std::size_t got; (got = contents->read(piece.get(), kPiece)) > 0;) digest.feed(piece.get(), got);
    if (contents->failed()) reason = contents->failureReason();
    else if (digest.value() != sink.digest()) reason = kChanged;
    else return held;
    contents.reset();
    held.hold.reset();
    return failed(host, targetPath, targetPath, reason);
}

}  // namespace vantrel
