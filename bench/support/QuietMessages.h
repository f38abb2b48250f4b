#pragma once

// Benchmarks print their own figures: the client's debug and info lines would bury them and,
// written to a terminal, cost the client time the reference does not spend. Only critical
// lines are kept, unless VEK_BENCH_LOG is set.
void installQuietMessages();
