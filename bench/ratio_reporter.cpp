/*
 * Keeps one time per benchmark function name as runs arrive, lets a median aggregate replace that
 * time and then shield it from plain iteration results, and passes every batch on to the console
 * output; printRatios, called after all runs, divides each paired time by its baseline's.
 */
#include "ratio_reporter.h"

#include <cstdio>

namespace kivo::bench {
namespace {

// Whether a run failed or was skipped: Google Benchmark 1.8 replaced the
// run's error_occurred flag with its skipped state.
template <typename BenchmarkRun>
bool runDidNotMeasure(const BenchmarkRun& run) {
    // Picks at compile time whichever member this library's run type has, so one source builds
    // against both.
    if constexpr (requires { run.skipped; }) {
        return static_cast<unsigned>(run.skipped) != 0;
    } else {
        return run.error_occurred;
    }
}

}  // namespace

RatioReporter::RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
    : pairs_(std::move(pairs)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (runDidNotMeasure(run)) {
            continue;
        }
        const std::string& name = run.run_name.function_name;
        const double time = run.run_name.time_type == "manual_time" ? run.GetAdjustedRealTime()
                                                                    : run.GetAdjustedCPUTime();
        // Once a name has a median, later iteration runs of it no longer overwrite its time.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
            times_[name] = time;
            medians_.insert(name);
        } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
            times_[name] = time;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::printRatios(const std::string& heading) const {
    std::printf("\n%s\n", heading.c_str());
    for (const auto& [ours, base] : pairs_) {
        const auto a = times_.find(ours);
        const auto b = times_.find(base);
        // A pair with a missing side or a zero baseline prints no line.
        if (a != times_.end() && b != times_.end() && b->second > 0) {
            std::printf("  %-30s / %-30s %7.2f\n", ours.c_str(), base.c_str(),
                        a->second / b->second);
        }
    }
    std::fflush(stdout);
}

}  // namespace kivo::bench
