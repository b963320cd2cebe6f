// The console table of a benchmark program and, after it, the few lines that matter: figures
// worked out from several benchmarks measured in the same run, such as a ratio to a reference.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorbel::test {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    using Times = std::function<double(const std::string& function, const std::string& args)>;
    // Called once all benchmarks have run; times gives each one's time in its own unit.
    using Summary = std::function<void(std::ostream& out, const Times& times)>;

    // A reporter of one's own does not follow --benchmark_color: colour only on a terminal.
    explicit SummaryReporter(Summary summary)
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular),
          summary_(std::move(summary)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median stands for the benchmark; else the one measurement.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const Key key{run.run_name.function_name, run.run_name.args};
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[key] = run.GetAdjustedRealTime();
                medians_.insert(key);
            } else if (run.run_type == Run::RT_Iteration && medians_.count(key) == 0) {
                times_[key] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        summary_(GetOutputStream(), [this](const std::string& function, const std::string& args) {
            auto found = times_.find({function, args});
            return found == times_.end() ? 0.0 : found->second;
        });
    }

private:
    using Key = std::pair<std::string, std::string>; // the function and its argument
    Summary summary_;
    std::map<Key, double> times_;
    std::set<Key> medians_;
};

} // namespace quorbel::test
