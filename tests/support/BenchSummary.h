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
#include <string_view>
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

// The command line a bench runs with: as given, or, when it says nothing of how to repeat,
// with the repetitions added that keep its ratios steady. A bench whose two sides both wait
// for a disk that grows slower or faster within a run measures them in short repetitions
// taken in random order, so that the drift weighs on both alike.
class BenchArguments {
public:
    BenchArguments(int argc, char* argv[], const std::vector<std::string>& repetitions) {
        bool repetitionsGiven = false;
        for (int index = 1; index < argc; ++index) {
            const std::string_view argument(argv[index]);
            repetitionsGiven = repetitionsGiven ||
                               argument.starts_with("--benchmark_repetitions") ||
                               argument.starts_with("--benchmark_min_time") ||
                               argument.starts_with("--benchmark_enable_random_interleaving");
        }
        if (!repetitionsGiven)
            added_ = repetitions;
        values_.assign(argv, argv + argc);
        for (std::string& argument : added_)
            values_.push_back(argument.data());
        count_ = static_cast<int>(values_.size());
        values_.push_back(nullptr);
    }
    BenchArguments(const BenchArguments&) = delete;
    BenchArguments& operator=(const BenchArguments&) = delete;

    // For benchmark::Initialize and QApplication, which take out what they read.
    int& count() { return count_; }
    char** values() { return values_.data(); }

private:
    std::vector<std::string> added_;
    std::vector<char*> values_;
    int count_ = 0;
};

} // namespace quorbel::test
