#pragma once

// A catch-up of new files with the sync page open: a client signed in and idle (its first
// sync of the empty folder done) finds the files in one walk and uploads them in the same
// cycle, against a devserver started for the run; once with the sync page's pending list
// following the client's relay and shown, and twice without it (before and after). The
// ratio says what the open page costs the catch-up. False when a step failed or a client and
// the server disagree at the end.
bool runCatchUpCase(int files);
