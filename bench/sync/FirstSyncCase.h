#pragma once

#include "PlannedFiles.h"

// The first sync of a folder of files through a devserver started for the run: one client's
// sync engine uploads them all (a whole cycle: filters, walk, run, uploads), then a second
// client of the same account downloads them all on its first sync. Next to it, in the same
// run, the protocol reference moving files of the same sizes and, for the small files, the
// same number of files through the user's transfer queue (a folder upload, then one queued
// download per file): the per-file ceiling of the transfers. False when a step failed or the
// two folders and the server disagree at the end.
struct FirstSyncMix
{
    PlannedFiles::SizeRange sizes;
    // The transfer queue's runs write twice as much again as the rest of the case: worth it
    // for the small files, whose queue ceiling is a goal of its own.
    bool withQueue = true;
};

// What each phase's peak grew by over its start, in MiB, and the CPU time the client's
// process spent in it, in ms.
struct FirstSyncGrowth
{
    double upMiB = 0;
    double downMiB = 0;
    qint64 upCpuMs = 0;
    qint64 downCpuMs = 0;
};

bool runFirstSyncCase(int files, const FirstSyncMix &mix = {}, FirstSyncGrowth *growth = nullptr);
// The case at two sizes, one after the other: what grows with the files is the difference of
// the two runs' growths, without what any run holds however many files it moves (the blocks
// in flight, the connections' room); with large files that part is large. Printed per 100,000
// files next to the goal. Beside it the client's CPU time per file at each size: a cost per
// file that grows with the files (a lookup that reads a table every file adds to) shows as a
// ratio of the larger over the smaller above 1; the goal is at most 1.2.
bool runFirstSyncGrowthCase(int fewerFiles, int moreFiles, const FirstSyncMix &mix = {});
