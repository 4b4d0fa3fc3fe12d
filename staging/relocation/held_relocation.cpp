/*
 * Rewrites a source file through relocateStream into a target that is created held, and returns
 * that hold once it is kept for reading. Bytes run from the source, through a decoder if asked
 * for, to the hold's writer. Each failure goes through one helper, which deletes the target and
 * passes on the file at fault.
 */
#include "staging/relocation/held_relocation.h"

#include <optional>

#include "staging/relocation/template_decoder.h"
#include "staging/relocation/template_stream.h"

namespace vantrel {

namespace {

// Let go first: a file still open cannot be deleted.
HeldRelocation failed(Host& host, std::unique_ptr<HeldFile> hold, const std::string& targetPath, std::string file,
                      std::string reason) {
    hold.reset();
    host.deleteFile(targetPath);
    return {nullptr, std::move(file), std::move(reason)};
}

}  // namespace

HeldRelocation relocateAndHold(Host& host, const std::string& sourcePath, const std::string& targetPath,
                               std::string_view search, std::string_view replacement, SourceText text) {
    std::string reason;
    std::unique_ptr<ByteSource> in = host.openForReading(sourcePath, reason);
    if (!in) return failed(host, nullptr, targetPath, sourcePath, reason);
    std::optional<TemplateDecoder> decoded;
    // The optional outlives this line because source may refer to the decoder inside it, up to the
    // failureReason call below.
    ByteSource& source = text == SourceText::AnyTemplateFormat ? decoded.emplace(*in, host) : *in;
    std::unique_ptr<HeldFile> hold = host.createHeldFile(targetPath, reason);
    if (!hold) return failed(host, nullptr, targetPath, targetPath, reason);

    std::unique_ptr<ByteSink> out = hold->writer();
    const StreamOutcome outcome = relocateStream(source, *out, search, replacement, host.codePage());
    // Closed before the outcome is examined: a failed close counts as a write failure even after
    // StreamOutcome::Done.
    const bool written = out->close();
    if (outcome == StreamOutcome::ReadFailed)
        return failed(host, std::move(hold), targetPath, sourcePath, source.failureReason());
    if (outcome == StreamOutcome::WriteFailed || !written)
        return failed(host, std::move(hold), targetPath, targetPath, out->failureReason());
    out.reset();
    if (!hold->keepForReading(reason)) return failed(host, std::move(hold), targetPath, targetPath, reason);
    return {std::move(hold), {}, {}};
}

}  // namespace vantrel
