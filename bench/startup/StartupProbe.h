#pragma once

#include <string>
#include <vector>

// Starts a program as a new user would on a desktop (a fresh HOME and runtime folder, the
// given X display) and times it from the exec to its first top-level window mapped; reads
// what it has mapped and holds by then, and ends it.
class StartupProbe
{
public:
    struct Run
    {
        bool ok = false;
        std::string error;
        double seconds = 0;
        int libraries = 0; // distinct shared objects mapped
        long rssKiB = 0;
        long anonKiB = 0;
    };

    explicit StartupProbe(std::string display);

    Run run(const std::string &program, const std::vector<std::string> &arguments, double timeoutSeconds) const;

private:
    const std::string _display;
};
