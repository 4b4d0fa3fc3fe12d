#include "staging/relocation_check.h"

#include <algorithm>
#include <array>

#include "staging/relocate_template.h"

namespace vantrel {

namespace {

// A sink that writes nothing: it compares what it is given with the next bytes of a file.
class ComparingSink : public ByteSink {
public:
    explicit ComparingSink(ByteSource& file) : file_(file) {}

    bool write(const char* data, std::size_t size) override {
        while (size > 0 && same_) {
            const std::size_t n = readFully(file_, buffer_.data(), std::min(size, buffer_.size()));
            same_ = n > 0 && std::equal(data, data + n, buffer_.data());
            data += n;
            size -= n;
        }
        return same_;
    }

    bool flushToMedium() override { return true; }

    // Same only when the file ends where the relocation ends.
    bool close() override { return same_ && readFully(file_, buffer_.data(), 1) == 0 && !file_.failed(); }

    std::string failureReason() const override { return {}; }

private:
    ByteSource& file_;
    std::array<char, 16384> buffer_;
    bool same_ = true;
};

}  // namespace

bool holdsRelocation(Host& host, const std::string& rootdir, const std::string& windowsDrive,
                     const std::string& launcherFolder, const std::string& templatePath, ByteSource& written) {
    std::string reason;
    std::unique_ptr<ByteSource> source = host.openForReading(templatePath, reason);
    if (!source) return false;
    ComparingSink sink(written);
    return relocateStream(*source, sink, searchText(rootdir, windowsDrive), replacementText(launcherFolder),
                          host.codePage()) == StreamOutcome::Done &&
           sink.close();
}

}  // namespace vantrel
