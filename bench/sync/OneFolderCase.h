#pragma once

// Many new files in one folder while the client is signed in: a client's sync engine runs
// against a devserver started for the run (its first sync done, the client idle), a thread
// writes the files into one synced folder, and a folder watcher starts the engine's next
// cycle when it has seen changes (as the local services hub does). Timed from the first file
// written until a cycle ends with the server holding every file; next to it, in the same
// run, the protocol reference clients uploading the same number of files of the same sizes
// into one folder. The client's memory is its growth over the idle client. False when a step
// failed or the folder and the server disagree at the end.
bool runOneFolderCase(int files);
