// Start-up: from the exec to the login window mapped, on a private Xvfb with a fresh HOME for
// every run, next to a bare Qt window started the same way (the reference) in alternate runs.
//   build/bench/startup/vek_bench_startup [RUNS]
#include "StartupProbe.h"
#include "XvfbDisplay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const double kGoalSeconds = 0.5;
const double kTimeoutSeconds = 30;

struct Series
{
    const char *label;
    std::string program;
    std::vector<StartupProbe::Run> runs;

    // Sorts a copy, so runs keeps its order for print(). An even count takes the upper of the two
    // middle values: with 10 runs that is index 5, the sixth smallest. No runs give 0.
    double median() const
    {
        std::vector<double> seconds;
        for (const StartupProbe::Run &run : runs)
            seconds.push_back(run.seconds);
        std::sort(seconds.begin(), seconds.end());
        return seconds.empty() ? 0 : seconds[seconds.size() / 2];
    }
    double fastest() const
    {
        const auto quicker = [](const StartupProbe::Run &a, const StartupProbe::Run &b) { return a.seconds < b.seconds; };
        return runs.empty() ? 0 : std::min_element(runs.begin(), runs.end(), quicker)->seconds;
    }
    // Needs at least one kept run because of runs.back(); main() keeps one or more per series
    // before it prints. The times cover all runs, while libraries and memory come from the last
    // one.
    void print() const
    {
        const StartupProbe::Run &last = runs.back();
        std::printf("  %-28s median %6.3f s   fastest %6.3f s   %3d libraries, %5.1f MiB resident (%4.1f MiB anonymous)\n",
                    label, median(), fastest(), last.libraries, last.rssKiB / 1024.0, last.anonKiB / 1024.0);
    }
};

// Starts the program once. A failure goes to stderr and makes main() end with exit code 1. keep is
// false for the unmeasured start, whose time is dropped.
bool measure(const StartupProbe &probe, Series &series, bool keep)
{
    const StartupProbe::Run run = probe.run(series.program, {}, kTimeoutSeconds);
    if (!run.ok) {
        std::fprintf(stderr, "%s: %s\n", series.program.c_str(), run.error.c_str());
        return false;
    }
    if (keep)
        series.runs.push_back(run);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // atoi() gives 0 for text that is no number and max() raises that to 1, so each series has a
    // run to print.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    XvfbDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    const StartupProbe probe(display.name());
    Series reference{"reference (a bare Qt window)", VEK_BENCH_REFERENCE_PATH, {}};
    Series client{"client (the login window)", VEK_BENCH_CLIENT_PATH, {}};
    std::printf("start-up: exec to the first window mapped, %d runs each in turn after one unmeasured, Xvfb %s, "
                "a fresh HOME each run\n\n",
                runs, display.name().c_str());
    // The first start of each reads the libraries from disk; the user's second start does not.
    if (!measure(probe, reference, false) || !measure(probe, client, false))
        return 1;
    for (int i = 0; i < runs; ++i) {
        if (!measure(probe, reference, true) || !measure(probe, client, true))
            return 1;
    }
    reference.print();
    client.print();
    // Above 1 the client is the quicker: medians of 0.30 s for the reference and 0.20 s for the
    // client give 1.50.
    const double ratio = reference.median() / client.median();
    // A missed goal changes only the printed word; the exit code stays 0.
    std::printf("  client %.3f s (goal <= %.1f s: %s); the reference's time is %.2f x the client's\n",
                client.median(), kGoalSeconds, client.median() <= kGoalSeconds ? "met" : "NOT MET", ratio);
    std::fflush(stdout);
    return 0;
}
