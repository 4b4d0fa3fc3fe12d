#pragma once
// The kit maker's report on the console: the summary on standard output, each problem and
// warning one line on standard error, progress in place.
#include "host/console/console_program.h"
#include "kit/kit_report.h"

namespace vantrel {

class ConsoleReport : public KitReport {
public:
    explicit ConsoleReport(Console& console) : console_(console) {}

    void line(const std::string& text) override { console_.out(text); }
    void problem(const std::string& text) override { console_.err("Error: " + text); }
    void warning(const std::string& text) override { console_.err("Warning: " + text); }
    void progress(const std::string& text) override { console_.progress(text); }

private:
    Console& console_;
};

}  // namespace vantrel
