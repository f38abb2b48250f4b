#pragma once

// The first sync of a folder of small files through a devserver started for the run: one
// client's sync engine uploads them all (a whole cycle: filters, walk, run, uploads), then a
// second client of the same account downloads them all on its first sync. Next to it, in
// the same run, the same number of files through the user's transfer queue (a folder upload,
// then one queued download per file): the per-file ceiling of the transfers. False when a
// step failed or the two folders and the server disagree at the end.
bool runFirstSyncCase(int files);
