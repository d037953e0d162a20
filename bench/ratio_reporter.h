// A console reporter that also remembers each benchmark's time and prints,
// at the end, the ratio of every benchmark to the baseline it is paired with.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kivo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Each pair: a benchmark's name and the name of its baseline.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs);

    // CPU time, which other work on a busy machine disturbs less than wall
    // time; manual time where a benchmark measures by hand. With
    // --benchmark_repetitions the median stands for the benchmark.
    void ReportRuns(const std::vector<Run>& runs) override;

    // Prints the heading, then one "name / baseline ratio" line per pair.
    void printRatios(const std::string& heading) const;

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace kivo::bench
