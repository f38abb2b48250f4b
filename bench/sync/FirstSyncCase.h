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

bool runFirstSyncCase(int files, const FirstSyncMix &mix = {});
