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
            const std::size_t n = fill(std::min(size, buffer_.size()));
            same_ = n > 0 && std::equal(data, data + n, buffer_.data());
            data += n;
            size -= n;
        }
        return same_;
    }

    // Same only when the file ends where the relocation ends.
    bool close() override { return same_ && fill(1) == 0 && !file_.failed(); }

    std::string failureReason() const override { return {}; }

private:
    // Up to `want` bytes into the buffer, across short reads.
    std::size_t fill(std::size_t want) {
        std::size_t got = 0;
        for (std::size_t n; got < want && (n = file_.read(buffer_.data() + got, want - got)) > 0;) got += n;
        return got;
    }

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
